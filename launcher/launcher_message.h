// The launcher's only way to say something: plain bytes on standard error.
#pragma once

#include <windows.h>

// Writes the bytes to standard error with one WriteFile call when the launcher has that
// handle; nothing otherwise. No dialog, no console of its own, no log.
void write_message(const char* bytes, DWORD length);
