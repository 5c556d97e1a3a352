// Tovik.exe: the entry program that checks the home folder and starts the core's runtime.
#pragma once

#include <windows.h>

// Start-up, home check and dispatch; the result is the process exit code.
DWORD launcher_main();
