// The environment on Windows: set, empty and unset told apart, and values given back as
// WTF-8, lone surrogates included.

#include "tovik/environment.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace tovik::platform {
namespace {

constexpr const wchar_t* kName = L"TOVIK_SYSTEM_TEST_VARIABLE";

TEST(EnvironmentVariable, Table) {
  const struct {
    const wchar_t* value;  // null: not set
    std::optional<std::string> read;
  } cases[] = {
      {L"C:\\Users\\ann\\AppData\\Local", "C:\\Users\\ann\\AppData\\Local"},
      {L"", ""},
      {nullptr, std::nullopt},
      {L"C:\\\u00e9t\u00e9\\\xd83d\xde00", "C:\\\xc3\xa9t\xc3\xa9\\\xf0\x9f\x98\x80"},
      {L"C:\\a\xd800"
       L"b",
       "C:\\a\xed\xa0\x80"
       "b"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetEnvironmentVariableW(kName, c.value));
    EXPECT_EQ(environment_variable("TOVIK_SYSTEM_TEST_VARIABLE"), c.read)
        << (c.read ? *c.read : "(not set)");
  }
  SetEnvironmentVariableW(kName, nullptr);
}

TEST(EnvironmentVariable, AValueLongerThanAFirstGuessComesBackWhole) {
  const std::wstring value(5000, L'k');
  ASSERT_TRUE(SetEnvironmentVariableW(kName, value.c_str()));
  EXPECT_EQ(environment_variable("TOVIK_SYSTEM_TEST_VARIABLE"), std::string(5000, 'k'));
  SetEnvironmentVariableW(kName, nullptr);
}

}  // namespace
}  // namespace tovik::platform
