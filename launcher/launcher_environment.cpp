#include "launcher_environment.h"

#include <windows.h>

#include "build_constants.h"
#include "launcher_folders.h"

namespace {

// Removals of one name before the clean-up gives up: far more spellings than any real block
// holds. A block with more is refused rather than passed on with a copy left in it.
constexpr int kMaxRemovals = 1024;

bool variable_present(const wchar_t* name) {
  wchar_t probe[1];
  SetLastError(ERROR_SUCCESS);
  // A present but empty variable reads as 0 characters without an error.
  return GetEnvironmentVariableW(name, probe, 1) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

}  // namespace

// An inherited block may hold one name in several letter cases, or twice; the platform
// matches names without regard to case and one removal takes away one entry, so a single
// removal would leave the child another spelling to read.
bool remove_variable(const wchar_t* name) {
  for (int i = 0; i < kMaxRemovals && variable_present(name); ++i) {
    SetEnvironmentVariableW(name, nullptr);
  }
  return !variable_present(name);
}

bool export_environment(const LauncherFolders& folders) {
  // Every inherited spelling goes, so the values set below are the only ones of their name.
  if (!remove_variable(L"TOVIK_DEV_BUILD") || !remove_variable(L"TOVIK_CHANNEL") ||
      !remove_variable(L"TOVIK_HOME")) {
    return false;
  }
  if (!SetEnvironmentVariableW(L"TOVIK_HOME", folders.home_dir)) return false;
  if (release_channel != nullptr && !SetEnvironmentVariableW(L"TOVIK_CHANNEL", release_channel)) {
    return false;
  }
  return true;
}
