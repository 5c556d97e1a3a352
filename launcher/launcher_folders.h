// The folders the launcher computes at start-up, handed to every command that needs them.
#pragma once

#include <cstddef>

// Characters of every path buffer, the terminator included.
inline constexpr std::size_t kPathCapacity = 520;

struct LauncherFolders {
  // The launcher's own folder followed by "\Resources": the base of the core's runtime and
  // scripts, and the current folder of every child.
  wchar_t resources_dir[kPathCapacity];
  // Full path of the home folder that passed the check, trailing backslashes removed; exported
  // as TOVIK_HOME and the folder of the install secret.
  wchar_t home_dir[kPathCapacity];
};

// Fills resources_dir from the launcher's own path. own_path is a scratch buffer of
// kPathCapacity characters; it holds the launcher's folder afterwards. False when the path
// cannot be read whole, has no folder, or the result does not fit.
bool locate_resources(LauncherFolders& folders, wchar_t* own_path);

// Decides home_dir: TOVIK_HOME (or the default when it is unset or empty), resolved to a full
// path, must be %LOCALAPPDATA%\Tovik up to ASCII letter case. expected_home is a scratch
// buffer of kPathCapacity characters. False when the check fails.
bool check_home(LauncherFolders& folders, wchar_t* expected_home);
