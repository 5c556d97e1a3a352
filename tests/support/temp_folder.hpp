#pragma once
// A fresh folder per test, removed with everything in it afterwards, and the UTF-8 paths
// the file services take.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/test_support.hpp"

namespace tovik::platform::testing {

namespace fs = std::filesystem;

inline fs::path path_of(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = fs::temp_directory_path() /
            ("tovik-system-" + test + "-" + std::to_string(std::random_device()()));
    ASSERT_TRUE(fs::create_directories(root_)) << utf8_of(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The path of `relative` (UTF-8, "/" between parts) below the folder, in the system's form.
  std::string at(const std::string& relative) const {
    return utf8_of((root_ / path_of(relative)).make_preferred());
  }
  static std::string content_of(const std::string& path) {
    return ::tovik::testing::read_file(path_of(path));
  }
  static void put(const std::string& path, const std::string& content) {
    std::ofstream(path_of(path), std::ios::binary) << content;
  }

  fs::path root_;
};

}  // namespace tovik::platform::testing
