// The launcher's own exit codes; a child's code passes through unchanged.
#pragma once

#include <windows.h>

inline constexpr DWORD kExitFailure = 1;
inline constexpr DWORD kExitUsage = 2;
inline constexpr DWORD kExitMcpArguments = 64;
inline constexpr DWORD kExitSecret = 75;
inline constexpr DWORD kExitHome = 78;
