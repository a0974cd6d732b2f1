#pragma once

// Makes the filter interface build this library's dialogs. Each deliverable calls it from its start-up.
void RegisterFilterDialogs();
