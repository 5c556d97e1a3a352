#include "launcher_folders.h"

#include <windows.h>

#include "launcher_text.h"

namespace {

// A GetEnvironmentVariableW / GetFullPathNameW result that holds a whole, non-empty text.
bool fits(DWORD result) {
  return result >= 1 && result <= kPathCapacity - 1;
}

// Resolves source to a full path in out and removes trailing backslashes.
bool resolve_home(const wchar_t* source, wchar_t* out) {
  if (!fits(GetFullPathNameW(source, kPathCapacity, out, nullptr))) return false;
  strip_trailing_backslashes(out);
  return true;
}

}  // namespace

bool locate_resources(LauncherFolders& folders, wchar_t* own_path) {
  DWORD own_length = GetModuleFileNameW(nullptr, own_path, kPathCapacity);
  if (own_length < 1 || own_length > kPathCapacity - 1) return false;
  wchar_t* last_backslash = nullptr;
  for (wchar_t* p = own_path; *p != L'\0'; ++p) {
    if (*p == L'\\') last_backslash = p;
  }
  if (last_backslash == nullptr) return false;
  *last_backslash = L'\0';
  return join_wide(folders.resources_dir, kPathCapacity, {own_path, L"\\Resources"});
}

bool check_home(LauncherFolders& folders, wchar_t* expected_home) {
  wchar_t default_home[kPathCapacity];
  wchar_t requested_home[kPathCapacity];

  if (!fits(GetEnvironmentVariableW(L"LOCALAPPDATA", default_home, kPathCapacity))) return false;
  if (!append_wide(default_home, kPathCapacity, L"\\Tovik")) return false;
  if (!resolve_home(default_home, expected_home)) return false;

  DWORD requested = GetEnvironmentVariableW(L"TOVIK_HOME", requested_home, kPathCapacity);
  if (requested >= kPathCapacity) return false;
  // Unset and empty both read as 0 and mean the default home, before its resolution.
  const wchar_t* source = requested == 0 ? default_home : requested_home;
  if (!resolve_home(source, folders.home_dir)) return false;

  // Only the texts are compared: another route to the same folder is refused on purpose.
  return same_home_text(folders.home_dir, expected_home);
}
