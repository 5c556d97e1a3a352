// The launcher's own environment, which every child inherits as it stands.
#pragma once

struct LauncherFolders;

// Removes name from the launcher's environment until it reads as absent, every letter-case
// spelling and every copy. False when an entry is still there after the bounded clean-up.
bool remove_variable(const wchar_t* name);

// Removes the inherited TOVIK_DEV_BUILD, TOVIK_CHANNEL and TOVIK_HOME, then sets TOVIK_HOME to
// the checked home and TOVIK_CHANNEL to the build's release channel when it has one. False
// when a removal or a setting fails.
bool export_environment(const LauncherFolders& folders);
