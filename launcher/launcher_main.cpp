#include "launcher_main.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "launcher_environment.h"
#include "launcher_folders.h"
#include "launcher_message.h"
#include "mcp_handoff.h"
#include "runtime_children.h"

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

bool is_word(const wchar_t* argument, const wchar_t* word) {
  std::size_t i = 0;
  for (; argument[i] != L'\0' && word[i] != L'\0'; ++i) {
    if (argument[i] != word[i]) return false;
  }
  return argument[i] == word[i];
}

}  // namespace

DWORD launcher_main() {
  // Every library loaded from here on, crypt32 and bcrypt included, comes from System32.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

  LauncherFolders folders;
  wchar_t own_path[path_capacity];
  if (!locate_resources(folders, own_path)) return exit_failure;

  // Only the mcp command sets it, for its own child; an inherited one must reach no child.
  if (!remove_variable(L"TOVIK_SECRET_HANDLE")) return exit_failure;

  // The own path is no longer needed: its buffer holds the expected home from here on.
  if (!check_home(folders, own_path) || !export_environment(folders)) {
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
    return run_mcp(folders);
  }
  if (count == 2 && is_word(arguments[1], L"--background")) return run_background(folders);
  if (count >= 2 && is_word(arguments[1], L"cli")) {
    return run_cli(folders, count - 2, arguments + 2);
  }
  if (count == 1) return run_open(folders);
  return exit_usage;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return static_cast<int>(launcher_main());
}
