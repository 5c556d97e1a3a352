#pragma once
// A fresh home folder per test, with TOVIK_HOME and LOCALAPPDATA restored afterwards.

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "support/test_support.hpp"
#include "tovik/environment.hpp"

namespace tovik::quick_search::testing {

#ifdef _WIN32
inline std::wstring wide(std::string_view utf8) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}
#endif

// Sets one environment variable, or unsets it. On Windows the shell reads the process's
// environment block rather than the C runtime's copy, and an empty value is a value.
inline void set_environment(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  ASSERT_TRUE(SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr) ||
              (!value && GetLastError() == ERROR_ENVVAR_NOT_FOUND))
      << name;
#else
  if (value) {
    ASSERT_EQ(::setenv(name, value->c_str(), 1), 0) << name;
  } else {
    ASSERT_EQ(::unsetenv(name), 0) << name;
  }
#endif
}

// Sets or unsets one environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value)
      : name_(name), old_(platform::environment_variable(name)) {
    set_environment(name_, value);
  }
  ~ScopedEnv() { set_environment(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

using ::tovik::testing::read_file;

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A temporary folder that TOVIK_HOME points at.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new folder under a name nobody holds yet: creating it is the claim.
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      const std::filesystem::path candidate = temp / ("tovik-qs-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) root_ = candidate;
    }
    ASSERT_FALSE(root_.empty()) << "no fresh temporary folder";
    home_env_.emplace("TOVIK_HOME", root_.string());
  }
  void TearDown() override {
    home_env_.reset();
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  // Points TOVIK_HOME somewhere else for the rest of the test.
  void set_home(const std::filesystem::path& home) {
    home_env_.emplace("TOVIK_HOME", home.string());
  }

  std::filesystem::path settings() const { return root_ / "quick-search"; }
  std::filesystem::path next() const { return root_ / "quick-search.next"; }

  std::filesystem::path root_;
  std::optional<ScopedEnv> home_env_;
};

}  // namespace tovik::quick_search::testing
