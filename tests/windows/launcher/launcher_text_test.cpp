// The launcher's text helpers: argument quoting (checked against the platform's own splitting),
// path trimming and the home comparison.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher_text.h"

namespace {

// Fills the rest of the buffer with '#' so that, if append_quoted_argument left its text
// unterminated, the filler would show up in the returned string. Every expectation therefore also
// checks termination. `line` must be shorter than `capacity`.
std::wstring quoted(const std::wstring& line, const std::wstring& argument,
                    std::size_t capacity = 256) {
  std::vector<wchar_t> buffer(capacity, L'#');
  std::copy(line.begin(), line.end(), buffer.begin());
  buffer[line.size()] = L'\0';
  append_quoted_argument(buffer.data(), capacity, argument.c_str());
  return buffer.data();
}

// Copies each piece into a std::wstring before LocalFree releases the array.
std::vector<std::wstring> split(const std::wstring& line) {
  int count = 0;
  wchar_t** parts = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> out(parts, parts + count);
  LocalFree(parts);
  return out;
}

struct QuoteCase {
  const wchar_t* argument;
  const wchar_t* expected;
};

TEST(AppendQuotedArgument, QuotesAndEscapesEveryArgument) {
  const QuoteCase cases[] = {
      {L"plain", L"\"plain\""},
      {L"two words", L"\"two words\""},
      {L"", L"\"\""},
      {L"end\\", L"\"end\\\\\""},
      {L"end\\\\", L"\"end\\\\\\\\\""},
      {L"x\"y", L"\"x\\\"y\""},
      {L"\\\\\\\"", L"\"\\\\\\\\\\\\\\\"\""},  // three backslashes and a quote: seven and \"
      {L"C:\\path\\to\\file", L"\"C:\\path\\to\\file\""},
      {L"\\\\server\\share", L"\"\\\\server\\share\""},
      {L"tab\there", L"\"tab\there\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(quoted(L"", c.argument), c.expected);
    // A nonempty line gets exactly one blank before the opening quote. With "prog" first, the
    // split below reads the argument by the rules for ordinary arguments, not those for the
    // program name.
    EXPECT_EQ(quoted(L"prog", c.argument), std::wstring(L"prog ") + c.expected);
    // The platform's own splitting gives the argument back unchanged.
    auto parts = split(quoted(L"prog", c.argument));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1], c.argument);
  }
}

TEST(AppendQuotedArgument, ManyArgumentsSplitBack) {
  const std::vector<std::wstring> arguments = {L"a b",      L"",   L"\"",     L"\\", L"\\\"\\",
                                               L"x\\\\y\\", L"  ", L"\"\"\"", L"é ü"};
  std::wstring line = L"prog";
  // Each call appends to the previous result, so the line grows by one blank-separated quoted
  // argument per item.
  for (const auto& a : arguments) line = quoted(line, a, 1024);
  auto parts = split(line);
  // There is one more piece than arguments, for "prog". The empty and all-blank arguments must
  // come back as pieces of their own.
  ASSERT_EQ(parts.size(), arguments.size() + 1);
  for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(parts[i + 1], arguments[i]);
}

// Cutting keeps room for the terminator. Capacity 5 leaves 4 characters, so "a\"" keeps its
// opening quote, a and the escaped \" but loses the closing quote. With "abcd" those 4 are already
// used, and not even the blank is added.
TEST(AppendQuotedArgument, DropsWhatDoesNotFitAndAlwaysTerminates) {
  // Capacity 10: at most 9 characters. "ab" + blank + quote + "cdefg" fills it.
  EXPECT_EQ(quoted(L"ab", L"cdefghij", 10), L"ab \"cdefg");
  // The closing quote alone does not fit.
  EXPECT_EQ(quoted(L"ab", L"cdef", 9), L"ab \"cdef");
  // Escapes are cut character by character too.
  EXPECT_EQ(quoted(L"", L"a\"", 5), L"\"a\\\"");
  // A full line stays as it is.
  EXPECT_EQ(quoted(L"abcd", L"x", 5), L"abcd");
}

struct StripCase {
  const wchar_t* path;
  const wchar_t* expected;
};

// Besides drive roots, which keep one backslash, a run made only of backslashes is not stripped
// away: two stay two and four become three. The returned length must match the text left in the
// buffer.
TEST(StripTrailingBackslashes, KeepsDriveRootsWhole) {
  const StripCase cases[] = {
      {L"C:\\", L"C:\\"},       {L"C:\\\\\\", L"C:\\"},
      {L"C:\\a\\", L"C:\\a"},   {L"C:\\a\\\\\\", L"C:\\a"},
      {L"C:\\a", L"C:\\a"},     {L"\\\\", L"\\\\"},
      {L"\\\\\\\\", L"\\\\\\"}, {L"", L""},
  };
  for (const auto& c : cases) {
    std::wstring text = c.path;
    // The copy is writable and terminated, since the function shortens the text in place.
    std::vector<wchar_t> buffer(text.begin(), text.end());
    buffer.push_back(L'\0');
    std::size_t length = strip_trailing_backslashes(buffer.data());
    EXPECT_EQ(std::wstring(buffer.data()), c.expected) << "from " << text.size() << " characters";
    EXPECT_EQ(length, std::wstring(c.expected).size());
  }
}

struct HomeCase {
  const wchar_t* a;
  const wchar_t* b;
  bool same;
};

TEST(SameHomeText, FoldsOnlyAsciiCapitals) {
  const HomeCase cases[] = {
      {L"C:\\Users\\Ann\\AppData\\Local\\Tovik", L"c:\\users\\ann\\appdata\\local\\tovik", true},
      {L"C:\\Users\\ANN", L"C:\\Users\\ann", true},
      {L"C:\\Users\\\u00c9mile", L"C:\\Users\\\u00e9mile", false},  // É and é
      {L"C:\\Users\\\u00c9MILE", L"c:\\users\\\u00c9mile", true},
      // Each end of the folded range, and the characters just outside it: they differ by
      // the same 32 but are no letters.
      {L"C:\\Users\\Zed", L"c:\\users\\zed", true},
      {L"A", L"a", true},
      {L"Z", L"z", true},
      {L"@", L"`", false},
      {L"[", L"{", false},
      {L"C:\\a[", L"C:\\a{", false},
      {L"C:\\a@", L"C:\\a`", false},
      {L"C:\\a", L"C:\\ab", false},
      {L"C:\\ab", L"C:\\a", false},
      {L"", L"", true},
      {L"C:\\a", L"C:/a", false},
  };
  for (const auto& c : cases) {
    // Both orders are checked, so the comparison must be symmetric. The printed length tells which
    // case failed.
    EXPECT_EQ(same_home_text(c.a, c.b), c.same) << std::wstring(c.a).size();
    EXPECT_EQ(same_home_text(c.b, c.a), c.same);
  }
}

TEST(BoundedJoins, FitWithTheTerminatorOrFail) {
  wchar_t buffer[520];
  std::wstring fits(513, L'a');
  std::wstring too_long(514, L'a');
  // Capacity 520 holds 519 characters. 513 plus the 6 of "\Tovik" fit exactly, while 514 plus 6
  // leaves no room for the terminator.
  ASSERT_TRUE(join_wide(buffer, 520, {fits.c_str()}));
  EXPECT_TRUE(append_wide(buffer, 520, L"\\Tovik"));
  EXPECT_EQ(wide_length(buffer), 519u);
  ASSERT_TRUE(join_wide(buffer, 520, {too_long.c_str()}));
  EXPECT_FALSE(append_wide(buffer, 520, L"\\Tovik"));
  EXPECT_EQ(std::wstring(buffer), too_long);  // unchanged on failure

  std::wstring folder(509, L'f');
  // 509 plus the 10 of "\Resources" is again 519. One more f fails, and unlike append_wide, a
  // failed join leaves an empty string rather than the old text.
  EXPECT_TRUE(join_wide(buffer, 520, {folder.c_str(), L"\\Resources"}));
  EXPECT_EQ(std::wstring(buffer), folder + L"\\Resources");
  folder += L'f';
  EXPECT_FALSE(join_wide(buffer, 520, {folder.c_str(), L"\\Resources"}));
  EXPECT_EQ(buffer[0], L'\0');
}

TEST(FormatDecimal, WritesUnsignedValues) {
  wchar_t buffer[32];
  // Capacity counts the terminator. 1234 needs 5, the largest 64-bit value with its 20 digits
  // needs 21, and capacity 1 fails even for 0.
  ASSERT_TRUE(format_decimal(buffer, 32, 0));
  EXPECT_STREQ(buffer, L"0");
  ASSERT_TRUE(format_decimal(buffer, 32, 1234));
  EXPECT_STREQ(buffer, L"1234");
  ASSERT_TRUE(format_decimal(buffer, 32, 18446744073709551615ull));
  EXPECT_STREQ(buffer, L"18446744073709551615");
  EXPECT_FALSE(format_decimal(buffer, 4, 1234));
  // A number that fits with its terminator exactly, and one character short of it.
  ASSERT_TRUE(format_decimal(buffer, 5, 1234));
  EXPECT_STREQ(buffer, L"1234");
  ASSERT_TRUE(format_decimal(buffer, 2, 9));
  EXPECT_STREQ(buffer, L"9");
  EXPECT_FALSE(format_decimal(buffer, 2, 10));
  // A failed call leaves an empty string rather than a partial number.
  EXPECT_STREQ(buffer, L"");
  ASSERT_TRUE(format_decimal(buffer, 3, 10));
  EXPECT_STREQ(buffer, L"10");
  ASSERT_TRUE(format_decimal(buffer, 21, 18446744073709551615ull));
  EXPECT_STREQ(buffer, L"18446744073709551615");
  EXPECT_FALSE(format_decimal(buffer, 20, 18446744073709551615ull));
  EXPECT_FALSE(format_decimal(buffer, 1, 0));
}

}  // namespace
