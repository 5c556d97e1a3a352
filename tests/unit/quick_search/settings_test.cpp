// The reading of the settings line and the replace-by-rename save, alike on every system.
// The path's joining rule and the failures that need POSIX to bring about are in
// settings_posix_test.cpp; the Windows rules in tests/windows/quick_search.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "quick_search/settings.hpp"
#include "support/temp_home.hpp"

namespace tovik::quick_search {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

// --- loading ---

struct LoadCase {
  // Turned into the test's name by the suite's name generator, so each row needs its own name of
  // letters, digits and underscores.
  const char* name;
  // Written byte for byte as the whole settings file before loading.
  std::string content;
  // The keys and on flag the load must give; rows that fall back expect kDefault and false.
  std::string keys;
  bool on;
};

// Lets gtest print a failing row by its name rather than dumping the struct's bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

// TempHome gives each row a fresh home folder, so no row sees another row's file.
class LoadSetting : public TempHome, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadSetting, ReadsTheFirstLine) {
  const LoadCase& c = GetParam();
  write_file(settings(), c.content);
  LoadedSetting loaded = load_quick_settings();
  EXPECT_EQ(loaded.keys, c.keys);
  EXPECT_EQ(loaded.on, c.on);
  // The file is read back to show that a load leaves even refused bytes as they were.
  EXPECT_EQ(read_file(settings()), c.content) << "loading never writes";
}

// A std::string built from kDefaultKeys so it can fill the keys field of rows that fall back.
const std::string kDefault(kDefaultKeys);

// The rows pin the rules. Only the first line counts, and an empty first line does not skip to the
// next. Unicode white space around that line is trimmed, and a lone CR counts as white space. The
// word must be exactly lower-case on or off, followed by one ASCII space. Further white space
// after that space is trimmed, and what is left must not be empty; the keys are kept without
// checking. A byte order mark, or bad UTF-8 anywhere in the file, gives the default.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadSetting,
    ::testing::Values(
        LoadCase{"plain_on", "on Control+Alt+KeyK\n", "Control+Alt+KeyK", true},
        LoadCase{"plain_off", "off Control+Alt+KeyK\n", "Control+Alt+KeyK", false},
        LoadCase{"crlf", "on Control+Shift+KeyK\r\n", "Control+Shift+KeyK", true},
        LoadCase{"no_line_end", "on Control+Alt+KeyK", "Control+Alt+KeyK", true},
        LoadCase{"blanks_trimmed", "  on   Control+Alt+KeyK  \n", "Control+Alt+KeyK", true},
        LoadCase{"other_white_space_before_blank",
                 "\u00A0\u3000on\u2003 Control+Alt+KeyK\u205F\u0085", kDefault, false},
        LoadCase{"unicode_space_around_line", "\u3000on \u2028Control+Alt+KeyK\u00A0\n",
                 "Control+Alt+KeyK", true},
        LoadCase{"inner_spaces_kept", "on Control + Alt\u00A0+ KeyK\n", "Control + Alt\u00A0+ KeyK",
                 true},
        LoadCase{"keys_not_validated", "on +\n", "+", true},
        LoadCase{"only_first_line", "off Control+Alt+KeyK\non Control+Alt+KeyL\n",
                 "Control+Alt+KeyK", false},
        LoadCase{"word_upper_case", "ON Control+Alt+KeyK\n", kDefault, false},
        LoadCase{"word_mixed_case", "On Control+Alt+KeyK\n", kDefault, false},
        LoadCase{"other_word", "yes Control+Alt+KeyK\n", kDefault, false},
        LoadCase{"tab_after_word", "on\tControl+Alt+KeyK\n", kDefault, false},
        LoadCase{"nbsp_after_word", "on\u00A0Control+Alt+KeyK\n", kDefault, false},
        LoadCase{"word_alone", "on\n", kDefault, false},
        LoadCase{"word_and_blanks", "on    \n", kDefault, false},
        LoadCase{"word_blank_and_white_space", "off \t\u3000\n", kDefault, false},
        LoadCase{"byte_order_mark", "\xEF\xBB\xBFon Control+Alt+KeyK\n", kDefault, false},
        LoadCase{"bad_utf8_on_second_line", "on Control+Alt+KeyK\n\xFF\xFE\n", kDefault, false},
        LoadCase{"overlong_utf8", "on Control+Alt+Key\xC1\x8B\n", kDefault, false},
        LoadCase{"surrogate_utf8", "on \xED\xA0\x80\n", kDefault, false},
        LoadCase{"truncated_utf8_at_end", "on Control+Alt+KeyK\n\xE2\x82", kDefault, false},
        LoadCase{"empty", "", kDefault, false},
        LoadCase{"empty_first_line", "\non Control+Alt+KeyK\n", kDefault, false},
        LoadCase{"lone_cr_is_white_space", "on Control+Alt+KeyK\r", "Control+Alt+KeyK", true},
        LoadCase{"two_crs", "on Control+Alt+KeyK\r\r\n", "Control+Alt+KeyK", true},
        LoadCase{"non_ascii_keys_kept", "on Control+Alt+Key\u00DF\n", "Control+Alt+Key\u00DF",
                 true}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// A missing file and one that cannot be read are both handled like an empty file: default keys,
// off.
TEST_F(TempHome, MissingOrUnreadableFileGivesTheDefault) {
  LoadedSetting missing = load_quick_settings();
  EXPECT_EQ(missing.keys, kDefaultKeys);
  EXPECT_FALSE(missing.on);

  fs::create_directory(settings());  // opens, but cannot be read
  LoadedSetting folder = load_quick_settings();
  EXPECT_EQ(folder.keys, kDefaultKeys);
  EXPECT_FALSE(folder.on);
}

// --- saving ---

TEST_F(TempHome, SaveWritesOneLineExactly) {
  struct Case {
    bool on;
    std::string keys;
    std::string bytes;
  };
  // Each row is the word, one space, the keys and one line feed; empty keys still write the space.
  const Case cases[] = {
      {true, "Control+Alt+KeyK", "on Control+Alt+KeyK\n"},
      {false, "Control+Alt+KeyK", "off Control+Alt+KeyK\n"},
      // Kept as held: not trimmed, not escaped, line feeds and all.
      {true, " control + alt + k ", "on  control + alt + k \n"},
      {true, "a\nb\r\"\\", "on a\nb\r\"\\\n"},
      {false, "Control+Alt+Key\u00DF", "off Control+Alt+Key\u00DF\n"},
      {true, "", "on \n"},
  };
  // All rows save into the same home, so each also shows that a save replaces the previous file
  // whole rather than appending.
  for (const Case& c : cases) {
    ASSERT_TRUE(save_quick_settings(c.on, c.keys).ok()) << c.bytes;
    EXPECT_EQ(read_file(settings()), c.bytes);
    // The temporary file is gone after each success, having been renamed onto the settings name.
    EXPECT_FALSE(fs::exists(next()));
  }
}

// Nothing stops a line feed in the keys, and the load reads only the first line, so the tail is
// lost: keys come back as Control+Alt+KeyK and on stays true.
TEST_F(TempHome, SavedLineFeedCutsTheNextLoad) {
  ASSERT_TRUE(save_quick_settings(true, "Control+Alt+KeyK\nrest").ok());
  LoadedSetting loaded = load_quick_settings();
  EXPECT_EQ(loaded.keys, "Control+Alt+KeyK");
  EXPECT_TRUE(loaded.on);
}

TEST_F(TempHome, SaveReplacesByRename) {
  write_file(settings(), "off Control+Alt+KeyP\n");
  // A second name for the old file: a save that rewrote the file in place would change
  // what it shows too.
  fs::create_hard_link(settings(), root_ / "old");
  ASSERT_TRUE(save_quick_settings(true, "Control+Alt+KeyK").ok());
  EXPECT_EQ(read_file(settings()), "on Control+Alt+KeyK\n");
  // The other name still shows the old bytes, so the save wrote a new file and renamed it over the
  // name.
  EXPECT_EQ(read_file(root_ / "old"), "off Control+Alt+KeyP\n");
}

TEST_F(TempHome, StaleTemporaryFileIsEmptiedAndReused) {
  // A leftover temporary file far longer than the new line: unless the save truncates it, trailing
  // x bytes would end up in the settings.
  write_file(next(), std::string(10000, 'x'));
  ASSERT_TRUE(save_quick_settings(false, "Control+Alt+KeyK").ok());
  EXPECT_EQ(read_file(settings()), "off Control+Alt+KeyK\n");
  EXPECT_FALSE(fs::exists(next()));
}

TEST_F(TempHome, SaveCreatesMissingFolders) {
  // Three folder levels that do not exist yet are all created.
  set_home(root_ / "a" / "b" / "c");
  ASSERT_TRUE(save_quick_settings(true, "Control+Alt+KeyK").ok());
  EXPECT_EQ(read_file(root_ / "a" / "b" / "c" / "quick-search"), "on Control+Alt+KeyK\n");

  // A trailing slash on the home still puts the file directly in that folder.
  set_home((root_ / "a" / "d").string() + "/");
  ASSERT_TRUE(save_quick_settings(false, "x").ok());
  EXPECT_EQ(read_file(root_ / "a" / "d" / "quick-search"), "off x\n");
}

TEST_F(TempHome, FolderThatCannotBeCreatedFailsAndWritesNothing) {
  write_file(root_ / "file", "not a folder");
  // A regular file blocks a folder at its own path and at any path below it, however deep.
  for (const fs::path& home :
       {root_ / "file", root_ / "file" / "sub", root_ / "file" / "a" / "b"}) {
    set_home(home);
    Status saved = save_quick_settings(true, "Control+Alt+KeyK");
    ASSERT_FALSE(saved.ok()) << home;
    EXPECT_EQ(saved.error(), kSaveFailed);
  }
  EXPECT_EQ(read_file(root_ / "file"), "not a folder");
  // Walking the whole root shows that none of the three tries left a half-made folder or a
  // temporary file behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(root_)) ++entries;
  EXPECT_EQ(entries, 1u) << "nothing but the file we made";
}

TEST_F(TempHome, TemporaryFileThatCannotBeOpenedFails) {
  write_file(settings(), "on Control+Alt+KeyP\n");
  // A folder at the temporary path keeps the temporary file from opening, so the save stops before
  // touching the settings file.
  fs::create_directory(next());
  Status saved = save_quick_settings(false, "Control+Alt+KeyK");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), kSaveFailed);
  EXPECT_EQ(read_file(settings()), "on Control+Alt+KeyP\n");
}

TEST_F(TempHome, RenameFailureLeavesTheTemporaryFile) {
  // A folder with something in it cannot be replaced by a file.
  fs::create_directory(settings());
  write_file(settings() / "keep", "");
  Status saved = save_quick_settings(true, "Control+Alt+KeyK");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), kSaveFailed);
  // The failed rename leaves the folder as it was and keeps the fully written temporary file in
  // place.
  EXPECT_TRUE(fs::is_directory(settings()));
  EXPECT_EQ(read_file(next()), "on Control+Alt+KeyK\n");
}

}  // namespace
}  // namespace tovik::quick_search
