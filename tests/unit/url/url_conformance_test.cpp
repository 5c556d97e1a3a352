// Runs the URL parsing data kept in tests/data/url against our parser. Every case must
// pass except the few listed below as refused by design, which must fail to parse.
// Missing data is a failure: the test must never pass without running.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "mini_json.hpp"
#include "support/test_support.hpp"
#include "tovik/url.hpp"

namespace {

using tovik::testing::JsonReader;
using tovik::testing::JsonValue;

std::filesystem::path data_path() {
#ifdef _WIN32
  // Under Wine the Unix root is drive Z:.
  const std::string root = std::string("Z:") + TOVIK_SOURCE_DIR;
#else
  const std::string root = TOVIK_SOURCE_DIR;
#endif
  return std::filesystem::path(root + "/tests/data/url/urltestdata.json");
}

// The cases this parser refuses on purpose, by input. It does not implement IDNA, so a
// host that would need it (a punycode label, or one that is non-ASCII as written,
// once percent-decoded, or once mapped) fails to parse instead of coming out as a
// different host. Every other case of the data must pass.
constexpr std::string_view kRefusedByDesign[] = {
    // Punycode labels.
    "http://a.b.c.xn--pokxncvks",
    "http://10.0.0.xn--pokxncvks",
    "http://a.b.c.XN--pokxncvks",
    "http://a.b.c.Xn--pokxncvks",
    "http://10.0.0.XN--pokxncvks",
    "http://10.0.0.xN--pokxncvks",
    "file://xn--/p",
    "https://xn--/",
    // Non-ASCII once percent-decoded.
    "ftp://%e2%98%83",
    "https://%e2%98%83",
    "file://a%C2%ADb/p",
    "https://a%C2%ADb/",
    // Non-ASCII as written: IDNA would encode or map these characters.
    "http://\u00E9@\u00E9",
    "http://GOO\u200B\u2060\uFEFFgoo.com",
    "http://www.foo\u3002bar.com",
    "http://\uFF27\uFF4F.com",
    "http://\u4F60\u597D\u4F60\u597D",
    "https://fa\u00DF.ExAmPlE/",
    "http://\uFF10\uFF38\uFF43\uFF10\uFF0E\uFF10\uFF12\uFF15\uFF10\uFF0E\uFF10\uFF11",
    "file://a\u00ADb/p",
    "file://loC\U0001D400\U0001D40B\U0001D407\U0001D428\U0001D42C\U0001D42D/usr/bin",
};

bool refused_by_design(std::string_view input) {
  for (std::string_view refused : kRefusedByDesign) {
    if (refused == input) return true;
  }
  return false;
}

std::string expected_field(const JsonValue& c, const char* name) {
  const JsonValue* v = c.find(name);
  return v == nullptr ? std::string() : v->string;
}

// Parses the case's input against its base, or alone when the base is null.
std::optional<tovik::url::Url> parse_case(const JsonValue& c) {
  const std::string& input = c.find("input")->string;
  const JsonValue* base = c.find("base");
  if (base != nullptr && base->kind == JsonValue::Kind::String) {
    return tovik::url::parse(input, std::string_view(base->string));
  }
  return tovik::url::parse(input);
}

// Compares one case; returns an empty string when it passes, else what differed.
std::string check_case(const JsonValue& c, const std::optional<tovik::url::Url>& url) {
  const JsonValue* failure = c.find("failure");
  const bool should_fail = failure != nullptr && failure->boolean;
  if (should_fail) return url ? "parsed as " + url->href() + ", expected failure" : "";
  if (!url) return "failed, expected " + expected_field(c, "href");

  std::string host = url->hostname();
  if (url->port) host += ":" + url->port_text();
  const std::pair<const char*, std::string> fields[] = {
      {"href", url->href()},
      {"protocol", url->protocol()},
      {"username", url->username},
      {"password", url->password},
      {"host", host},
      {"hostname", url->hostname()},
      {"port", url->port_text()},
      {"pathname", url->pathname()},
      {"search", url->search()},
      {"hash", url->hash()},
  };
  std::string diff;
  for (const auto& [name, got] : fields) {
    std::string want = expected_field(c, name);
    if (got != want) diff += std::string(name) + ": got \"" + got + "\" want \"" + want + "\"; ";
  }
  return diff;
}

TEST(UrlConformance, SharedTestData) {
  const auto path = data_path();
  ASSERT_TRUE(std::filesystem::is_regular_file(path))
      << "URL test data not found at " << path.string();
  const std::string text = tovik::testing::read_file(path);
  auto doc = JsonReader(text).read_document();
  ASSERT_TRUE(doc.has_value()) << "could not read " << path.string();
  ASSERT_EQ(doc->kind, JsonValue::Kind::Array);

  int total = 0;
  int passed = 0;
  std::set<std::string_view> refused_seen;
  for (const JsonValue& c : doc->array) {
    if (c.kind != JsonValue::Kind::Object) continue;  // comments
    const JsonValue* input = c.find("input");
    ASSERT_NE(input, nullptr);
    ++total;
    const auto url = parse_case(c);
    const std::string diff = check_case(c, url);
    if (diff.empty()) ++passed;

    const JsonValue* base = c.find("base");
    const std::string where = "input \"" + input->string + "\" base \"" +
                              (base != nullptr ? base->string : std::string()) + "\": ";
    if (refused_by_design(input->string)) {
      refused_seen.insert(input->string);
      const JsonValue* failure = c.find("failure");
      EXPECT_FALSE(failure != nullptr && failure->boolean)
          << where << "listed as refused, but the data expects a failure anyway";
      if (url) ADD_FAILURE() << where << "a host that needs IDNA was accepted as " << url->href();
    } else {
      EXPECT_TRUE(diff.empty()) << where << diff;
    }
  }
  for (std::string_view refused : kRefusedByDesign) {
    EXPECT_EQ(refused_seen.count(refused), 1u)
        << "listed as refused but not in the data: " << refused;
  }
  std::cout << passed << " of " << total << " cases pass, " << std::size(kRefusedByDesign)
            << " refused by design\n";
  EXPECT_GT(total, 0);
}

}  // namespace
