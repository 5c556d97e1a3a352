// Tovik.exe started by a program that has a console: this test program, which its CTest entry
// starts with a pseudo terminal as its standard input, so that Wine gives it a console of its
// own (as the console tests of tests/windows/console do). launcher_e2e_test covers a launcher
// started by a program without one.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char* const entropy = "tovik-install-secret-v1";

// The processes attached to this program's console; empty without one.
std::vector<DWORD> own_console_processes() {
  DWORD processes[64];
  DWORD count = GetConsoleProcessList(processes, 64);
  return std::vector<DWORD>(processes, processes + std::min<DWORD>(count, 64));
}

bool holds(const std::vector<DWORD>& processes, DWORD pid) {
  return std::find(processes.begin(), processes.end(), pid) != processes.end();
}

class LauncherConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(holds(own_console_processes(), GetCurrentProcessId()))
        << "this program has no console: start it with a terminal as its standard input, as "
           "its CTest entry (run_in_terminal.py) does";
    title_ = L"Tovik console test " + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(SetConsoleTitleW(title_.c_str()));
  }

  std::wstring title_;
};

// The child shares the console of whoever started the launcher: the launcher attached to it, and
// the child was created without CREATE_NO_WINDOW (with that flag Wine would give it a console of
// its own).
TEST_F(LauncherConsole, CliRunsTheChildInTheConsoleOfWhoeverStartedTheLauncher) {
  LauncherSandbox box(L"console-cli");
  box.control("exit 6");
  LaunchResult r = box.run(L" cli status");
  EXPECT_EQ(r.exit_code, 6u);
  auto runs = box.runs();
  ASSERT_EQ(runs.size(), 1u);
  const StubRun& run = runs[0];
  ASSERT_TRUE(run.pid.has_value());
  ASSERT_TRUE(run.has_console) << "the child has no console at all";
  EXPECT_TRUE(holds(run.console_processes, GetCurrentProcessId()))
      << "the child's console is not the one of the program that started the launcher";
  EXPECT_TRUE(holds(run.console_processes, r.pid)) << "the launcher is not attached to it";
  EXPECT_TRUE(holds(run.console_processes, *run.pid));
  EXPECT_EQ(run.console_title, title_);
  EXPECT_EQ(run.console_window, reinterpret_cast<std::uintptr_t>(GetConsoleWindow()));
  // The launcher and the child have left it again.
  EXPECT_EQ(own_console_processes(), std::vector<DWORD>{GetCurrentProcessId()});
}

// Only cli uses the caller's console: the other children have none (the windowless
// interpreter) or a windowless one of their own (the MCP server, started with
// CREATE_NO_WINDOW).
TEST_F(LauncherConsole, OtherCommandsKeepTheirChildrenOutOfIt) {
  LauncherSandbox box(L"console-others");
  ASSERT_TRUE(box.write_secret(std::vector<std::uint8_t>(32, 7), entropy));
  struct Case {
    const wchar_t* tail;
    bool own_console;
  };
  for (const Case& c : {Case{L"", false}, Case{L" --background", false}, Case{L" mcp", true}}) {
    SCOPED_TRACE(narrow(c.tail));
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
    LaunchResult r = box.run(c.tail);
    EXPECT_EQ(r.exit_code, 0u);
    auto runs = box.runs();
    ASSERT_EQ(runs.size(), 1u);
    const StubRun& run = runs[0];
    ASSERT_TRUE(run.pid.has_value());
    EXPECT_FALSE(holds(run.console_processes, GetCurrentProcessId()));
    EXPECT_EQ(run.has_console, c.own_console);
    if (c.own_console) {
      EXPECT_EQ(run.console_processes, std::vector<DWORD>{*run.pid});
      EXPECT_EQ(run.console_window, 0u);
    }
  }
}

}  // namespace
