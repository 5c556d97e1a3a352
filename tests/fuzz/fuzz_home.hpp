#pragma once
// A private settings folder for the targets that save and load the quick-search setting:
// made once per process, named by TOVIK_HOME, removed at exit. It lives in memory where
// the system offers that (/dev/shm): a save replaces the file by a rename, which a disk
// file system may flush, and that would slow a run to a hundred inputs a second.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tovik::fuzz {

inline const std::filesystem::path& fuzz_home() {
  static const std::filesystem::path home = [] {
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::is_directory("/dev/shm", ignored)
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
    std::string pattern = (parent / "tovik-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("TOVIK_HOME", pattern.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::getenv("TOVIK_HOME"), ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return home;
}

}  // namespace tovik::fuzz
