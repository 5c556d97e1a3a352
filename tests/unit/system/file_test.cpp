// Files and folders on every system: whole reads and writes, folders with their parents,
// and replacement of one file by another (rename on POSIX, MoveFileExW on Windows).

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.hpp"
#include "tovik/files.hpp"

namespace tovik::platform {
namespace {

using Files = testing::TempFolderTest;
using testing::path_of;
using testing::utf8_of;
namespace fs = std::filesystem;

// The content is 10004 bytes and ends with NUL, CR, LF and 0xFF. The second name is non-ASCII
// UTF-8. content_of reads each file independently of read_file, so a write fault and a read fault
// cannot hide each other.
TEST_F(Files, AWrittenFileReadsBackWholeUnderAnyName) {
  // Bigger than one read, with bytes a text reader would choke on.
  std::string content(10000, 'k');
  content += std::string("\0\r\n\xff", 4);
  for (const std::string name : {"quick-search", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"}) {
    ASSERT_TRUE(write_file(at(name), content).ok()) << name;
    EXPECT_EQ(content_of(at(name)), content) << name;
    Result<std::string> read = read_file(at(name));
    ASSERT_TRUE(read.ok()) << name << ": " << read.error();
    EXPECT_EQ(read.value(), content) << name;
  }
}

// write_file truncates, so a shorter write leaves no tail of the old text. Empty content still
// creates a regular file.
TEST_F(Files, WritingEmptiesALongerFileFirstAndCreatesAnEmptyOne) {
  put(at("f"), "on Control+Alt+KeyK and a long tail\n");
  ASSERT_TRUE(write_file(at("f"), "off x\n").ok());
  EXPECT_EQ(content_of(at("f")), "off x\n");
  ASSERT_TRUE(write_file(at("empty"), "").ok());
  EXPECT_TRUE(fs::is_regular_file(path_of(at("empty"))));
  EXPECT_EQ(content_of(at("empty")), "");
}

// Each call fails: a missing file, a missing parent folder, a folder given as a file, and a name
// with an embedded NUL.
TEST_F(Files, ReadingAndWritingFailWhereThereIsNoFile) {
  EXPECT_FALSE(read_file(at("missing")).ok());
  EXPECT_FALSE(write_file(at("missing/f"), "x").ok());
  fs::create_directory(path_of(at("folder")));
  EXPECT_FALSE(read_file(at("folder")).ok());
  EXPECT_FALSE(write_file(at("folder"), "x").ok());
  EXPECT_FALSE(read_file(at("f") + std::string(1, '\0')).ok());
}

// Calls for folders that already exist succeed, trailing slashes are accepted, and an empty path
// is accepted as nothing to create.
TEST_F(Files, CreateFoldersMakesEveryMissingParentAndAcceptsWhatExists) {
  ASSERT_TRUE(create_folders(at("a/b/c")).ok());
  EXPECT_TRUE(fs::is_directory(path_of(at("a/b/c"))));
  EXPECT_TRUE(create_folders(at("a/b/c")).ok());
  EXPECT_TRUE(create_folders(at("a/b")).ok());
  ASSERT_TRUE(create_folders(at("x/y") + "//").ok());
  EXPECT_TRUE(fs::is_directory(path_of(at("x/y"))));
  EXPECT_TRUE(create_folders("").ok());
}

// A regular file blocks both the folder itself and any folder below it, and the file is left as it
// was.
TEST_F(Files, CreateFoldersFailsWhereAFileStandsInTheWay) {
  put(at("file"), "x");
  EXPECT_FALSE(create_folders(at("file")).ok());
  EXPECT_FALSE(create_folders(at("file/below")).ok());
  EXPECT_TRUE(fs::is_regular_file(path_of(at("file"))));
}

TEST_F(Files, ReplaceFileTable) {
  const struct {
    const char* name;
    bool source_exists;
    bool target_is_folder;
    bool target_exists;
    bool replaced;
  } cases[] = {
      {"replaces an existing file", true, false, true, true},
      {"creates a missing target", true, false, false, true},
      {"a folder as target fails", true, true, true, false},
      {"a missing source fails", false, false, true, false},
  };
  // The round number gives each case its own pair of names, so no case sees files left by an
  // earlier one.
  int round = 0;
  for (const auto& c : cases) {
    const std::string from = at("quick-search.next" + std::to_string(round));
    const std::string to = at("quick-search" + std::to_string(round++));
    if (c.source_exists) put(from, "on Control+Shift+KeyK\n");
    if (c.target_is_folder) {
      fs::create_directory(path_of(to));
      put(utf8_of(path_of(to) / "inside"), "x");
    } else if (c.target_exists) {
      put(to, "off Control+Alt+KeyP\n");
    }
    EXPECT_EQ(replace_file(from, to).ok(), c.replaced) << c.name;
    // On success the target holds the source's text and the source name is gone.
    if (c.replaced) {
      Result<std::string> read = read_file(to);
      ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
      EXPECT_EQ(read.value(), "on Control+Shift+KeyK\n") << c.name;
      EXPECT_FALSE(fs::exists(path_of(from))) << c.name;
    } else if (c.target_is_folder) {
      EXPECT_EQ(content_of(utf8_of(path_of(to) / "inside")), "x") << c.name;
      EXPECT_EQ(content_of(from), "on Control+Shift+KeyK\n") << c.name;
    } else {
      // With no source, the existing target keeps its old text.
      EXPECT_EQ(content_of(to), "off Control+Alt+KeyP\n") << c.name;
    }
  }
}

}  // namespace
}  // namespace tovik::platform
