// Files and folders on Windows: the path rules with drive letters and UNC names, names
// as UTF-16, and folders below a drive. What every system does alike is in file_test.

#include "tovik/files.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.hpp"

namespace tovik::platform {
namespace {

using Files = testing::TempFolderTest;
using testing::utf8_of;
namespace fs = std::filesystem;

// A backslash is added unless the left side is empty, already ends in either separator, or is a
// bare drive such as "C:". A drive needs exactly one letter from A–Z or a–z. So "C:" +
// "quick-search" gives the drive-relative "C:quick-search", while "1:", "@:" or "CD:" get a
// separator. A trailing "/" is kept, but "C:/Tovik" still gets a backslash.
TEST(JoinPath, Table) {
  const struct {
    std::string left;
    std::string right;
    std::string joined;
  } cases[] = {
      {"", "quick-search", "quick-search"},
      {"C:\\Users\\ann\\AppData\\Local", "Tovik", "C:\\Users\\ann\\AppData\\Local\\Tovik"},
      {"C:\\Tovik\\", "quick-search", "C:\\Tovik\\quick-search"},
      {"C:/Tovik/", "quick-search", "C:/Tovik/quick-search"},
      {"C:/Tovik", "quick-search", "C:/Tovik\\quick-search"},
      {"C:", "quick-search", "C:quick-search"},
      {"z:", "quick-search", "z:quick-search"},
      {"C:\\", "quick-search", "C:\\quick-search"},
      // Both ends of both letter ranges are drives; their neighbours are not.
      {"A:", "quick-search", "A:quick-search"},
      {"Z:", "quick-search", "Z:quick-search"},
      {"a:", "quick-search", "a:quick-search"},
      {"@:", "quick-search", "@:\\quick-search"},
      {"[:", "quick-search", "[:\\quick-search"},
      {"`:", "quick-search", "`:\\quick-search"},
      {"{:", "quick-search", "{:\\quick-search"},
      {"1:", "quick-search", "1:\\quick-search"},  // no drive letter
      {"CD:", "quick-search", "CD:\\quick-search"},
      {"\\\\server\\share", "Tovik", "\\\\server\\share\\Tovik"},
      {"\\\\server\\share\\", "Tovik", "\\\\server\\share\\Tovik"},
      {"\\", "quick-search", "\\quick-search"},
      {"Tovik", "quick-search", "Tovik\\quick-search"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_path(c.left, c.right), c.joined) << '"' << c.left << "\" + \"" << c.right << '"';
  }
}

// A root keeps its separator as the parent, so "C:\quick-search" gives "C:\" and
// "\\server\share\quick-search" gives "\\server\share\". A root itself has no parent: "C:\", "C:"
// and "\\server\share" all give "". Either separator splits the path.
TEST(ParentFolder, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Users\\ann\\Tovik\\quick-search", "C:\\Users\\ann\\Tovik"},
      {"C:\\quick-search", "C:\\"},
      {"C:/quick-search", "C:/"},
      {"C:quick-search", "C:"},
      {"C:Tovik\\quick-search", "C:Tovik"},
      {"C:\\", ""},
      {"C:", ""},
      {"\\\\server\\share\\Tovik\\quick-search", "\\\\server\\share\\Tovik"},
      {"\\\\server\\share\\quick-search", "\\\\server\\share\\"},
      {"\\\\server\\share", ""},
      {"\\quick-search", "\\"},
      {"Tovik/quick-search", "Tovik"},
      {"Tovik\\quick-search", "Tovik"},
      {"quick-search", ""},
      {"", ""},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(parent_folder(path), parent) << path;
}

// The UTF-8 name is checked through the wide system call with the UTF-16 it encodes, including a
// surrogate pair. This shows the name was converted, not passed as bytes.
TEST_F(Files, ANameReachesTheSystemAsTheUtf16ItStandsFor) {
  ASSERT_TRUE(write_file(at("\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"), "x").ok());
  EXPECT_NE(GetFileAttributesW((root_ / L"\u00e9t\u00e9 \xd83d\xde00").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

// A trailing 0xFF byte can start no UTF-8 sequence. The folder must stay empty, so no file was
// made under a mangled name.
TEST_F(Files, APathThatIsNoWtf8NamesNoFile) {
  EXPECT_FALSE(write_file(at("f") + "\xff", "x").ok());
  EXPECT_FALSE(read_file(at("f") + "\xff").ok());
  EXPECT_FALSE(create_folders(at("f") + "\xff").ok());
  EXPECT_TRUE(fs::is_empty(root_));
}

// Doubled trailing separators must not leave an empty name at the end.
TEST_F(Files, CreateFoldersTakesEitherSeparatorAndDriveRoots) {
  ASSERT_TRUE(create_folders(at("a") + "\\b/c\\d").ok());
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "b" / "c" / "d"));
  ASSERT_TRUE(create_folders(at("x") + "\\y\\\\").ok());
  EXPECT_TRUE(fs::is_directory(root_ / "x" / "y"));
  const std::string drive = utf8_of(root_).substr(0, 3);  // "C:\"
  // The drive root already exists, and creating it, or the bare "C:", must still report success.
  EXPECT_TRUE(create_folders(drive).ok()) << drive;
  EXPECT_TRUE(create_folders(drive.substr(0, 2)).ok()) << drive;
}

}  // namespace
}  // namespace tovik::platform
