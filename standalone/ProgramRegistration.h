#pragma once

// Registers what the program creates through the filter interface: Black and White as filter 0, Color Film as
// filter 1 and the dialogs of both. Called from the program's start-up code, because static initialisers in
// static libraries are dropped by the linker.
void RegisterProgramFiltersAndDialogs();
