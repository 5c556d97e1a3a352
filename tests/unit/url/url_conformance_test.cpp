// Runs the URL parsing data kept in tests/data/url against our parser. Every case whose
// input and base are plain ASCII must pass; the rest (mostly IDNA hosts) are counted and
// listed. Missing data is a failure: the test must never pass without running.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "mini_json.hpp"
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

bool is_ascii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Our parser refuses hosts that need IDNA processing: any host with a punycode ("xn--")
// label, and any host that holds a non-ASCII character once percent-decoded. Cases that
// expect such a host cannot pass by design; they must fail closed instead.
bool has_punycode_label(std::string host) {
  for (auto& ch : host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::size_t start = 0;
  while (true) {
    if (host.compare(start, 4, "xn--") == 0) return true;
    std::size_t dot = host.find('.', start);
    if (dot == std::string::npos) return false;
    start = dot + 1;
  }
}

// The host as written in an absolute input: after "//" and any "@", up to the path.
std::string written_host(const std::string& input) {
  std::size_t slashes = input.find("//");
  if (slashes == std::string::npos) return "";
  std::size_t start = slashes + 2;
  std::size_t end = input.find_first_of("/\\?#", start);
  std::string authority = input.substr(start, end == std::string::npos ? end : end - start);
  std::size_t at = authority.rfind('@');
  return at == std::string::npos ? authority : authority.substr(at + 1);
}

bool has_encoded_non_ascii(const std::string& s) {
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    if (s[i] == '%' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::string_view("89abcdefABCDEF").find(s[i + 1]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool expects_idna_host(const JsonValue& c) {
  const JsonValue* failure = c.find("failure");
  if (failure != nullptr && failure->boolean) return false;
  const JsonValue* hostname = c.find("hostname");
  if (hostname != nullptr && has_punycode_label(hostname->string)) return true;
  // Opaque hosts of other schemes keep their escapes and need no IDNA.
  static const std::set<std::string> kSpecial = {"ftp:", "file:", "http:", "https:", "ws:", "wss:"};
  const JsonValue* protocol = c.find("protocol");
  return protocol != nullptr && kSpecial.count(protocol->string) != 0 &&
         has_encoded_non_ascii(written_host(c.find("input")->string));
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
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file.is_open()) << "URL test data not found at " << path.string();
  std::stringstream contents;
  contents << file.rdbuf();
  const std::string text = contents.str();
  auto doc = JsonReader(text).read_document();
  ASSERT_TRUE(doc.has_value()) << "could not read " << path.string();
  ASSERT_EQ(doc->kind, JsonValue::Kind::Array);

  int total = 0;
  int passed = 0;
  int required = 0;
  for (const JsonValue& c : doc->array) {
    if (c.kind != JsonValue::Kind::Object) continue;  // comments
    const JsonValue* input = c.find("input");
    ASSERT_NE(input, nullptr);
    ++total;
    const auto url = parse_case(c);
    const std::string diff = check_case(c, url);
    if (diff.empty()) ++passed;

    const JsonValue* base = c.find("base");
    const bool ascii =
        is_ascii(input->string) &&
        (base == nullptr || base->kind != JsonValue::Kind::String || is_ascii(base->string));
    const std::string where = "input \"" + input->string + "\" base \"" +
                              (base != nullptr ? base->string : std::string()) + "\": ";
    if (ascii && expects_idna_host(c)) {
      EXPECT_FALSE(url.has_value()) << where << "a host that needs IDNA was accepted";
      std::cout << "refused by design (IDNA host): " << where << diff << "\n";
    } else if (ascii) {
      ++required;
      EXPECT_TRUE(diff.empty()) << where << diff;
    } else if (!diff.empty()) {
      std::cout << "not passing (non-ASCII): " << where << diff << "\n";
    }
  }
  std::cout << passed << " of " << total << " cases pass\n";
  std::cout << "(" << required << " ASCII cases are required to pass)\n";
  EXPECT_GT(total, 0);
  EXPECT_GT(required, 0);
}

}  // namespace
