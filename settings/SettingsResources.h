#pragma once

// Registers the settings library's pictures (the envelope, the maker's logo); a static library's resource
// initialiser would be dropped by the linker.
void InitSettingsResources();
