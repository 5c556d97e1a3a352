// The settings file on Windows: the path's joining rule with drive letters, the
// replacement of the file by MoveFileExW, and a temporary file whose close fails.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quick_search/settings.hpp"
#include "support/temp_home.hpp"
#include "windows/support/import_hook.hpp"

namespace tovik::quick_search {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the home fixture and its file helpers

TEST(SettingsPath, JoinsLikeWindows) {
  const struct {
    std::optional<std::string> tovik_home, local_app_data;
    std::string expected;
  } cases[] = {
      // A bare drive letter names the current folder of that drive: nothing between.
      {"C:", "D:\\ignored", "C:quick-search"},
      {"C:\\x\\", std::nullopt, "C:\\x\\quick-search"},
      {"C:\\x", std::nullopt, "C:\\x\\quick-search"},
      {"D:/y/", std::nullopt, "D:/y/quick-search"},
      {"D:/y", std::nullopt, "D:/y\\quick-search"},
      {"C:\\", std::nullopt, "C:\\quick-search"},
      {"\\\\server\\share", std::nullopt, "\\\\server\\share\\quick-search"},
      {"\\", std::nullopt, "\\quick-search"},
      {"/", std::nullopt, "/quick-search"},
      // Set but empty: used as it is, so the file sits in the current folder.
      {"", "C:\\Users\\u\\AppData\\Local", "quick-search"},
      // Neither validated nor normalised.
      {"rel\\\\dir\\.\\", std::nullopt, "rel\\\\dir\\.\\quick-search"},
      {std::nullopt, "C:\\Users\\u\\AppData\\Local",
       "C:\\Users\\u\\AppData\\Local\\Tovik\\quick-search"},
      {std::nullopt, "C:\\Users\\u\\AppData\\Local\\",
       "C:\\Users\\u\\AppData\\Local\\Tovik\\quick-search"},
      {std::nullopt, "C:", "C:Tovik\\quick-search"},
      {std::nullopt, "D:/y/", "D:/y/Tovik\\quick-search"},
      {std::nullopt, "", "Tovik\\quick-search"},
      {std::nullopt, std::nullopt, "Tovik\\quick-search"},
  };
  for (const auto& c : cases) {
    ScopedEnv home("TOVIK_HOME", c.tovik_home);
    ScopedEnv local("LOCALAPPDATA", c.local_app_data);
    EXPECT_EQ(quick_settings_path(), c.expected)
        << "TOVIK_HOME=" << c.tovik_home.value_or("(unset)")
        << " LOCALAPPDATA=" << c.local_app_data.value_or("(unset)");
  }
}

// The home as the user may write it: with either separator, and with a trailing one.
TEST_F(TempHome, SaveReplacesAnExistingFileWhateverTheSeparators) {
  std::string forward = root_.string();
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  const std::string homes[] = {root_.string(), root_.string() + "\\", forward, forward + "/"};
  bool on = false;
  for (const std::string& home : homes) {
    SCOPED_TRACE(home);
    set_home(home);
    write_file(settings(), "off Control+Alt+KeyP\n");
    fs::remove(root_ / "old");
    // A second name for the old file: a save that rewrote the file in place would change
    // what it shows too.
    fs::create_hard_link(settings(), root_ / "old");
    on = !on;
    ASSERT_TRUE(save_quick_settings(on, "Control+Alt+KeyK").ok());
    EXPECT_EQ(read_file(settings()), std::string(on ? "on" : "off") + " Control+Alt+KeyK\n");
    EXPECT_EQ(read_file(root_ / "old"), "off Control+Alt+KeyP\n");
    EXPECT_FALSE(fs::exists(next()));
  }
}

TEST_F(TempHome, SaveCreatesMissingFoldersWithEitherSeparator) {
  set_home(root_.string() + "\\a/b\\c");
  ASSERT_TRUE(save_quick_settings(true, "Control+Alt+KeyK").ok());
  EXPECT_EQ(read_file(root_ / "a" / "b" / "c" / "quick-search"), "on Control+Alt+KeyK\n");
}

// Names reach the system as UTF-16: a home outside ASCII is the folder of that name.
TEST_F(TempHome, SaveUnderAHomeOutsideAscii) {
  const std::wstring name = L"\u00e9t\u00e9 \u4e2d \xd83d\xde00";
  const fs::path home = root_ / name;
  // Given as UTF-8 text: a path object would convert through the ANSI code page.
  home_env_.emplace("TOVIK_HOME",
                    root_.string() + "\\\xc3\xa9t\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80");
  ASSERT_TRUE(save_quick_settings(true, "Control+Alt+KeyK").ok());
  EXPECT_EQ(read_file(home / "quick-search"), "on Control+Alt+KeyK\n");
  EXPECT_EQ(load_quick_settings().keys, "Control+Alt+KeyK");
}

// MoveFileExW replaces files, never folders: the save fails and the new line stays in the
// temporary file.
TEST_F(TempHome, ATargetThatIsAFolderFailsAndLeavesTheTemporaryFile) {
  const struct {
    const char* name;
    bool with_content;
  } cases[] = {{"empty folder", false}, {"folder with a file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(settings());
    fs::remove(next());
    fs::create_directory(settings());
    if (c.with_content) write_file(settings() / "keep", "kept");
    Status saved = save_quick_settings(true, "Control+Alt+KeyK");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Tovik couldn't save this setting.");
    EXPECT_TRUE(fs::is_directory(settings()));
    if (c.with_content) {
      EXPECT_EQ(read_file(settings() / "keep"), "kept");
    }
    EXPECT_EQ(read_file(next()), "on Control+Alt+KeyK\n");
  }
}

// The close of the temporary file fails, as when a network share could not take a write
// it had deferred: what was written is gone, and only CloseHandle hears of it. Every other
// handle closes as usual.
struct FailedClose {
  const ImportHook* hook = nullptr;
  int seen = 0;  // how many closes of the temporary file failed
};
FailedClose* failed_close = nullptr;

bool is_temporary_file(HANDLE handle) {
  wchar_t name[MAX_PATH * 4];
  const DWORD n = GetFinalPathNameByHandleW(handle, name, MAX_PATH * 4, FILE_NAME_NORMALIZED);
  return n > 0 && n < MAX_PATH * 4 && std::wstring_view(name, n).ends_with(L"\\quick-search.next");
}

BOOL WINAPI close_losing_the_temporary_file(HANDLE handle) {
  const auto close = failed_close->hook->original<decltype(&CloseHandle)>();
  if (!is_temporary_file(handle)) return close(handle);
  ++failed_close->seen;
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    ADD_FAILURE() << "could not empty the temporary file: " << GetLastError();
  }
  close(handle);
  SetLastError(ERROR_NETNAME_DELETED);
  return FALSE;
}

TEST_F(TempHome, AFailedCloseOfTheTemporaryFileFailsAndKeepsTheStoredSetting) {
  const std::string stored = "on Control+Alt+KeyQ\n";
  write_file(settings(), stored);
  Status saved = ok_status();
  FailedClose state;
  {
    ImportHook hook("CloseHandle", reinterpret_cast<void*>(&close_losing_the_temporary_file));
    ASSERT_TRUE(hook.installed());
    state.hook = &hook;
    failed_close = &state;
    saved = save_quick_settings(false, "Control+Alt+KeyK");
  }
  failed_close = nullptr;
  ASSERT_EQ(state.seen, 1) << "the temporary file was not closed exactly once";
  EXPECT_EQ(saved.ok() ? std::string("saved") : saved.error(), kSaveFailed);
  EXPECT_EQ(read_file(settings()), stored);
  // What the next start reads.
  LoadedSetting loaded = load_quick_settings();
  EXPECT_EQ(loaded.keys, "Control+Alt+KeyQ");
  EXPECT_TRUE(loaded.on);
}

}  // namespace
}  // namespace tovik::quick_search
