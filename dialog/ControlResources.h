#pragma once

// Registers the controls' pictures (eyedroppers, the colour menu's button). They live in a static library,
// whose resource initialiser the linker would drop, so the controls register them when they are built.
void InitControlResources();
