#include "launcher_main.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "exit_codes.h"
#include "launcher_environment.h"
#include "launcher_folders.h"
#include "launcher_message.h"
#include "mcp_handoff.h"
#include "runtime_children.h"

namespace {

constexpr char kHomeMessage[] =
    "Tovik: TOVIK_HOME can only be %LOCALAPPDATA%\\Tovik in this build of Tovik\n";
constexpr char kMcpArgumentsMessage[] = "Tovik: 'mcp' takes no arguments\n";
static_assert(sizeof(kHomeMessage) - 1 == 74);
static_assert(sizeof(kMcpArgumentsMessage) - 1 == 32);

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
  wchar_t own_path[kPathCapacity];
  if (!locate_resources(folders, own_path)) return kExitFailure;

  // Only the mcp command sets it, for its own child; an inherited one must reach no child.
  if (!remove_variable(L"TOVIK_SECRET_HANDLE")) return kExitFailure;

  // The own path is no longer needed: its buffer holds the expected home from here on.
  if (!check_home(folders, own_path) || !export_environment(folders)) {
    write_message(kHomeMessage, sizeof(kHomeMessage) - 1);
    return kExitHome;
  }

  int count = 0;
  // Kept until the process ends; the children's arguments point into it.
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return kExitFailure;

  if (count >= 2 && is_word(arguments[1], L"mcp")) {
    if (count >= 3) {
      write_message(kMcpArgumentsMessage, sizeof(kMcpArgumentsMessage) - 1);
      return kExitMcpArguments;
    }
    return run_mcp(folders);
  }
  if (count == 2 && is_word(arguments[1], L"--background")) {
    return run_background(folders, system_clock());
  }
  if (count >= 2 && is_word(arguments[1], L"cli")) {
    return run_cli(folders, count - 2, arguments + 2);
  }
  if (count == 1) return run_open(folders);
  return kExitUsage;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return static_cast<int>(launcher_main());
}
