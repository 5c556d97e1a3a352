// The environment: a set variable, one set to the empty text, and one not set.

#include "tovik/environment.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace tovik::platform {
namespace {

TEST(EnvironmentVariable, SetEmptyAndUnsetAreThreeDifferentAnswers) {
  const char* name = "TOVIK_SYSTEM_TEST_VARIABLE";
  ASSERT_EQ(::setenv(name, "/home/ann/\xc3\xa9t\xc3\xa9", 1), 0);
  EXPECT_EQ(environment_variable(name), std::optional<std::string>("/home/ann/\xc3\xa9t\xc3\xa9"));
  ASSERT_EQ(::setenv(name, "", 1), 0);
  EXPECT_EQ(environment_variable(name), std::optional<std::string>(""));
  ASSERT_EQ(::unsetenv(name), 0);
  EXPECT_EQ(environment_variable(name), std::nullopt);
}

}  // namespace
}  // namespace tovik::platform
