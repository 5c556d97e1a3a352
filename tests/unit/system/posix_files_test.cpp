// The path rules on POSIX, and the failures that only POSIX can show.

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.hpp"
#include "tovik/files.hpp"

namespace tovik::platform {
namespace {

TEST(JoinPath, Table) {
  const struct {
    std::string left;
    std::string right;
    std::string joined;
  } cases[] = {
      {"", "quick-search", "quick-search"},
      {"/home/ann", "Tovik", "/home/ann/Tovik"},
      {"/home/ann/", "Tovik", "/home/ann/Tovik"},
      {"/", "quick-search", "/quick-search"},
      {"folder\\", "quick-search", "folder\\quick-search"},
      {"C:", "quick-search", "C:/quick-search"},  // no drive letters here
      {"a//", "b", "a//b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_path(c.left, c.right), c.joined) << '"' << c.left << "\" + \"" << c.right << '"';
  }
}

TEST(ParentFolder, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ann/Tovik/quick-search", "/home/ann/Tovik"},
      {"/quick-search", "/"},
      {"quick-search", ""},
      {"Tovik/quick-search", "Tovik"},
      {"folder\\quick-search", ""},  // a backslash is part of a name here
      {"", ""},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(parent_folder(path), parent) << path;
}

TEST(PosixFiles, AFullDeviceFailsTheWrite) {
  ASSERT_TRUE(std::filesystem::exists("/dev/full"));
  EXPECT_FALSE(write_file("/dev/full", "on Control+Alt+KeyK\n").ok());
}

TEST(PosixFiles, TheRootIsAFolderThatExists) {
  EXPECT_TRUE(create_folders("/").ok());
}

}  // namespace
}  // namespace tovik::platform
