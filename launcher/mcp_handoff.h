// The mcp command: the install secret becomes a token, handed to the core's MCP server
// through an inherited pipe together with the launcher's standard streams.
#pragma once

#include <windows.h>

struct LauncherFolders;

// Returns the child's exit code, 75 when the install secret cannot be turned into the token,
// or 1 when the hand-off or the child cannot be set up.
DWORD run_mcp(const LauncherFolders& folders);
