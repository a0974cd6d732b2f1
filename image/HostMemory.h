#pragma once

// Pixel-memory hooks; every deliverable (and the test support) defines them at link time.
void* host_malloc(unsigned long size);
void host_free(void* block);
