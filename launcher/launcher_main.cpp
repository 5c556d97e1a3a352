#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "build_constants.h"
#include "launcher.h"
#include "launcher_text.h"

wchar_t resources_dir[path_capacity];
wchar_t home_dir[path_capacity];

namespace {

constexpr char home_message[] =
    "Tovik: TOVIK_HOME can only be %LOCALAPPDATA%\\Tovik in this build of Tovik\n";
constexpr char mcp_arguments_message[] = "Tovik: 'mcp' takes no arguments\n";
static_assert(sizeof(home_message) - 1 == 74);
static_assert(sizeof(mcp_arguments_message) - 1 == 32);

constexpr DWORD exit_failure = 1;
constexpr DWORD exit_usage = 2;
constexpr DWORD exit_mcp_arguments = 64;
constexpr DWORD exit_home = 78;

// Removals of one name before the clean-up gives up: far more spellings than any real block
// holds. A block with more is refused rather than passed on with a copy left in it.
constexpr int max_removals = 1024;

bool variable_present(const wchar_t* name) {
  wchar_t probe[1];
  SetLastError(ERROR_SUCCESS);
  // A present but empty variable reads as 0 characters without an error.
  return GetEnvironmentVariableW(name, probe, 1) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

// Removes name from the launcher's environment until it reads as absent. An inherited block
// may hold one name in several letter cases, or twice; the platform matches names without
// regard to case and one removal takes away one entry, so a single removal would leave the
// child another spelling to read. Returns false when an entry is still there.
bool remove_variable(const wchar_t* name) {
  for (int i = 0; i < max_removals && variable_present(name); ++i) {
    SetEnvironmentVariableW(name, nullptr);
  }
  return !variable_present(name);
}

// A GetEnvironmentVariableW / GetFullPathNameW result that holds a whole, non-empty text.
bool fits(DWORD result) {
  return result >= 1 && result <= path_capacity - 1;
}

// Resolves source to a full path in out and removes trailing backslashes.
bool resolve_home(const wchar_t* source, wchar_t* out) {
  if (!fits(GetFullPathNameW(source, path_capacity, out, nullptr))) return false;
  strip_trailing_backslashes(out);
  return true;
}

// Steps that decide the home folder and export the environment every child inherits.
// expected_home is the caller's scratch buffer of path_capacity characters.
bool check_home_and_export(wchar_t* expected_home) {
  wchar_t default_home[path_capacity];
  wchar_t requested_home[path_capacity];

  if (!fits(GetEnvironmentVariableW(L"LOCALAPPDATA", default_home, path_capacity))) return false;
  if (!append_wide(default_home, path_capacity, L"\\Tovik")) return false;
  if (!resolve_home(default_home, expected_home)) return false;

  DWORD requested = GetEnvironmentVariableW(L"TOVIK_HOME", requested_home, path_capacity);
  if (requested >= path_capacity) return false;
  // Unset and empty both read as 0 and mean the default home, before its resolution.
  const wchar_t* source = requested == 0 ? default_home : requested_home;
  if (!resolve_home(source, home_dir)) return false;

  // Only the texts are compared: another route to the same folder is refused on purpose.
  if (!same_home_text(home_dir, expected_home)) return false;

  // Every inherited spelling goes, so the values set below are the only ones of their name.
  if (!remove_variable(L"TOVIK_DEV_BUILD") || !remove_variable(L"TOVIK_CHANNEL") ||
      !remove_variable(L"TOVIK_HOME")) {
    return false;
  }
  if (!SetEnvironmentVariableW(L"TOVIK_HOME", home_dir)) return false;
  if (release_channel != nullptr && !SetEnvironmentVariableW(L"TOVIK_CHANNEL", release_channel)) {
    return false;
  }
  return true;
}

bool is_word(const wchar_t* argument, const wchar_t* word) {
  std::size_t i = 0;
  for (; argument[i] != L'\0' && word[i] != L'\0'; ++i) {
    if (argument[i] != word[i]) return false;
  }
  return argument[i] == word[i];
}

}  // namespace

void write_message(const char* bytes, DWORD length) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(error, bytes, length, &written, nullptr);
}

DWORD launcher_main() {
  // Every library loaded from here on, crypt32 and bcrypt included, comes from System32.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

  wchar_t own_path[path_capacity];
  DWORD own_length = GetModuleFileNameW(nullptr, own_path, path_capacity);
  if (own_length < 1 || own_length > path_capacity - 1) return exit_failure;
  wchar_t* last_backslash = nullptr;
  for (wchar_t* p = own_path; *p != L'\0'; ++p) {
    if (*p == L'\\') last_backslash = p;
  }
  if (last_backslash == nullptr) return exit_failure;
  *last_backslash = L'\0';
  if (!join_wide(resources_dir, path_capacity, {own_path, L"\\Resources"})) return exit_failure;

  // Only the mcp command sets it, for its own child; an inherited one must reach no child.
  if (!remove_variable(L"TOVIK_SECRET_HANDLE")) return exit_failure;

  // The own path is no longer needed: its buffer holds the expected home from here on.
  if (!check_home_and_export(own_path)) {
    write_message(home_message, sizeof(home_message) - 1);
    return exit_home;
  }

  int count = 0;
  // Kept until the process ends; the children's arguments point into it.
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return exit_failure;

  if (count >= 2 && is_word(arguments[1], L"mcp")) {
    if (count >= 3) {
      write_message(mcp_arguments_message, sizeof(mcp_arguments_message) - 1);
      return exit_mcp_arguments;
    }
    return run_mcp();
  }
  if (count == 2 && is_word(arguments[1], L"--background")) return run_background();
  if (count >= 2 && is_word(arguments[1], L"cli")) return run_cli(count - 2, arguments + 2);
  if (count == 1) return run_open();
  return exit_usage;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return static_cast<int>(launcher_main());
}
