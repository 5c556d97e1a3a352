// application/x-www-form-urlencoded decoding, as the quick-search routes read it.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tovik/url.hpp"

namespace {

using tovik::url::form_decode;
using tovik::url::parse_form_urlencoded;

TEST(FormDecode, Table) {
  struct Case {
    const char* input;
    std::string expected;
  };
  const Case cases[] = {
      {"a+b", "a b"},
      {"a%20b", "a b"},
      {"%2B", "+"},          // an escaped plus stays a plus
      {"%41%6a%6A", "Ajj"},  // hex digits in either case
      {"%zz", "%zz"},        // not an escape: kept
      // Both ends of each hex digit range, and the characters just outside them.
      {"%30%39%4a%4f%4A%4F", "09JOJO"},
      {"%4/", "%4/"},
      {"%4:", "%4:"},
      {"%4@", "%4@"},
      {"%4G", "%4G"},
      {"%4`", "%4`"},
      {"%4g", "%4g"},
      {"%4", "%4"},          // too short: kept
      {"100%", "100%"},
      {"%%41", "%A"},
      {"%C3%A9", "\xC3\xA9"},    // UTF-8 e-acute
      {"\xC3\xA9", "\xC3\xA9"},  // raw UTF-8 passes through
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%FF", "\xEF\xBF\xBD"},     // never valid
      {"%C3", "\xEF\xBF\xBD"},     // truncated at the end
      {"%C3x", "\xEF\xBF\xBDx"},   // truncated: the next byte is kept
      {"%E2%82", "\xEF\xBF\xBD"},  // one maximal subpart, one replacement
      {"%E2%82x", "\xEF\xBF\xBDx"},
      {"%F0%9F%98", "\xEF\xBF\xBD"},
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong: each byte on its own
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"%F4%90%80%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"%80a",
       "\xEF\xBF\xBD"
       "a"},  // stray continuation byte
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(form_decode(c.input), c.expected) << c.input;
  }
}

TEST(FormUrlencoded, Pairs) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* input;
    Pairs expected;
  };
  const Case cases[] = {
      {"keys=a+b&x=1", {{"keys", "a b"}, {"x", "1"}}},
      {"a=b=c", {{"a", "b=c"}}},  // the first "=" splits
      {"=v", {{"", "v"}}},
      {"name", {{"name", ""}}},                   // no "=": empty value
      {"&&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},  // empty pieces are skipped
      {"k%3Dx=y", {{"k=x", "y"}}},                // an escaped "=" does not split
      {"a%26b=1", {{"a&b", "1"}}},                // nor does an escaped "&"
      {"keys=%FFz", {{"keys", "\xEF\xBF\xBDz"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_form_urlencoded(c.input), c.expected) << c.input;
  }
}

}  // namespace
