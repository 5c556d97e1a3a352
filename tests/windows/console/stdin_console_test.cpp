// Whether standard input is a console, tested with the handles a shell can be given.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tovik/stdin_console.hpp"

namespace tovik::platform {
namespace {

// Puts `handle` in place of standard input for the life of the object.
class StdinSwap {
 public:
  explicit StdinSwap(HANDLE handle) : saved_(GetStdHandle(STD_INPUT_HANDLE)) {
    EXPECT_TRUE(SetStdHandle(STD_INPUT_HANDLE, handle));
  }
  ~StdinSwap() { SetStdHandle(STD_INPUT_HANDLE, saved_); }

 private:
  HANDLE saved_;
};

TEST(StdinIsConsole, NoHandleIsNoConsole) {
  for (HANDLE none : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
    StdinSwap swap(none);
    EXPECT_FALSE(stdin_is_console());
  }
}

TEST(StdinIsConsole, AnAnonymousPipeIsNoConsole) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  {
    StdinSwap swap(read);
    EXPECT_FALSE(stdin_is_console());
  }
  CloseHandle(read);
  CloseHandle(write);
}

// The name Windows gives an open file: its path without the drive.
std::u16string name_of(HANDLE handle) {
  std::vector<DWORD> storage((sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(WCHAR)) / sizeof(DWORD));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(storage.data());
  const DWORD size = static_cast<DWORD>(storage.size() * sizeof(DWORD));
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, size)) return u"";
  return std::u16string(reinterpret_cast<const char16_t*>(info->FileName),
                        info->FileNameLength / sizeof(WCHAR));
}

// A file is no console, even one named as an MSYS or Cygwin terminal names its pipes.
TEST(StdinIsConsole, FilesAreNoConsoleWhateverTheirName) {
  wchar_t dir[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  const std::pair<std::wstring, bool> cases[] = {
      // name, and whether the name alone would pass for a terminal's pipe
      {L"tvk" + id + L".tmp", false},
      {L"msys-" + id + L"f-pty0-from-master", true},
      {L"cygwin-" + id + L"g-pty1-to-master", true},
  };
  for (const auto& [name, terminal_name] : cases) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const std::wstring path = dir + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Only the kind of handle can tell these files from a terminal's pipe.
    EXPECT_EQ(is_terminal_pipe_name(name_of(file)), terminal_name);
    {
      StdinSwap swap(file);
      EXPECT_FALSE(stdin_is_console());
    }
    CloseHandle(file);
  }
}

// A named pipe's client end as standard input: only terminal pipe names count.
TEST(StdinIsConsole, NamedPipesCountByTheirName) {
  const std::pair<std::wstring, bool> cases[] = {
      {L"msys-" + std::to_wstring(GetCurrentProcessId()) + L"a-pty0-from-master", true},
      {L"cygwin-" + std::to_wstring(GetCurrentProcessId()) + L"b-pty1-to-master", true},
      {L"msys-" + std::to_wstring(GetCurrentProcessId()) + L"c-from-master", false},
      {L"tovik-" + std::to_wstring(GetCurrentProcessId()) + L"-pty0", false},
  };
  for (const auto& [name, terminal] : cases) {
    const std::wstring path = L"\\\\.\\pipe\\" + name;
    HANDLE server = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    {
      StdinSwap swap(client);
      EXPECT_EQ(stdin_is_console(), terminal) << std::string(name.begin(), name.end());
    }
    CloseHandle(client);
    CloseHandle(server);
  }
}

TEST(TerminalPipeName, Table) {
  const std::pair<std::u16string, bool> cases[] = {
      {u"\\Device\\NamedPipe\\msys-1888ae32e00d56aa-pty0-from-master", true},
      {u"\\Device\\NamedPipe\\cygwin-e022582115c10879-pty3-to-master", true},
      {u"msys-1-pty0", true},
      {u"\\Device\\NamedPipe\\msys-1888ae32e00d56aa-from-master", false},
      {u"\\Device\\NamedPipe\\other-pty0-from-master", false},
      {u"\\Device\\msys-1-pty0\\other", false},
      {u"\\Device\\NamedPipe\\MSYS-1-pty0", false},
      {u"", false},
  };
  for (const auto& [name, terminal] : cases) {
    EXPECT_EQ(is_terminal_pipe_name(name), terminal) << std::string(name.begin(), name.end());
  }
}

}  // namespace
}  // namespace tovik::platform
