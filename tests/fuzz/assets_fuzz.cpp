// The asset table and the page policy. The input is read three ways:
// - as a request path: the built-in table always answers, with one of its own entries,
//   whole, and with that entry's content type;
// - as a content security policy: each hash source lands in the directive of its kind
//   that a browser reads (directive names in any case, any ASCII white space), and no
//   source the policy allowed before is taken away;
// - as an entry's brotli data: an entry that decompresses stops doing so once a byte
//   follows its stream.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "tovik/config/asset_table.hpp"

namespace {

using tovik::config::AssetTable;
using tovik::config::PolicyHash;
using tovik::config::PolicyHashKind;

void check_request(std::string_view request) {
  const AssetTable& table = tovik::config::builtin_assets();
  const auto response = table.resolve_request(request);
  FUZZ_CHECK(response.has_value(), "no answer for " + std::string(request));
  bool listed = false;
  for (const auto& entry : table.entries()) listed = listed || entry.path == response->table_path;
  FUZZ_CHECK(listed, "served a path the table lacks: " + response->table_path);
  FUZZ_CHECK(table.lookup(response->table_path) == response->body,
             "body differs: " + response->table_path);
  FUZZ_CHECK(response->content_type == tovik::config::content_type_for(response->table_path),
             "content type differs: " + response->table_path);
  // A request for an entry's own path is served that entry.
  for (const auto& entry : table.entries()) {
    if (request == entry.path) {
      FUZZ_CHECK(response->table_path == entry.path,
                 "asked " + entry.path + ", got " + response->table_path);
    }
  }
}

// A policy as a browser reads it: directives split at ";", ASCII white space around
// them dropped, the name up to the first white space and lower-cased; the first
// directive of a name counts, later ones are ignored.
struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool is_ascii_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_white_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_ascii_white_space(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<Directive> read_policy(std::string_view policy) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::vector<std::string> words = split_white_space(policy.substr(start, end - start));
    start = end + 1;
    if (words.empty()) continue;
    std::string name = words.front();
    for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    bool seen = false;
    for (const Directive& d : directives) seen = seen || d.name == name;
    if (seen) continue;
    words.erase(words.begin());
    directives.push_back({std::move(name), std::move(words)});
  }
  return directives;
}

const Directive* find(const std::vector<Directive>& directives, std::string_view name) {
  for (const Directive& d : directives) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

bool holds(const Directive* d, const std::string& source) {
  if (d == nullptr) return false;
  for (const std::string& s : d->sources) {
    if (s == source) return true;
  }
  return false;
}

void check_policy(std::string_view policy) {
  static const std::vector<PolicyHash> hashes = [] {
    std::vector<PolicyHash> all = tovik::config::builtin_assets().hash_sources("/index.html");
    all.push_back({PolicyHashKind::script, "'sha256-c2NyaXB0'"});
    all.push_back({PolicyHashKind::style, "'sha256-c3R5bGU='"});
    return all;
  }();
  const std::string out = tovik::config::add_policy_hashes(policy, hashes);
  const auto before = read_policy(policy);
  const auto after = read_policy(out);
  const std::string what = "\n  policy: " + std::string(policy) + "\n  gives:  " + out;

  for (const PolicyHash& hash : hashes) {
    const char* name = hash.kind == PolicyHashKind::script ? "script-src" : "style-src";
    FUZZ_CHECK(holds(find(after, name), hash.source),
               std::string(name) + " that counts lacks " + hash.source + what);
  }
  for (const Directive& d : before) {
    const Directive* now = find(after, d.name);
    FUZZ_CHECK(now != nullptr, "directive " + d.name + " lost" + what);
    for (const std::string& source : d.sources) {
      FUZZ_CHECK(holds(now, source), d.name + " lost " + source + what);
    }
  }
  // A directive made for the hashes starts from what default-src allowed.
  if (const Directive* fallback = find(before, "default-src")) {
    for (const char* name : {"script-src", "style-src"}) {
      if (find(before, name) != nullptr) continue;
      for (const std::string& source : fallback->sources) {
        FUZZ_CHECK(holds(find(after, name), source),
                   std::string(name) + " lost default-src's " + source + what);
      }
    }
  }
}

void check_brotli(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> stream(data, data + size);
  const AssetTable table({{"/x", std::span<const std::uint8_t>(stream)}}, {}, {});
  if (!table.lookup("/x")) return;
  for (std::uint8_t extra : {std::uint8_t{0}, std::uint8_t{0x3b}}) {
    std::vector<std::uint8_t> longer = stream;
    longer.push_back(extra);
    const AssetTable trailing({{"/x", std::span<const std::uint8_t>(longer)}}, {}, {});
    FUZZ_CHECK(!trailing.lookup("/x").has_value(), "a byte after the stream was accepted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_request(text);
  check_policy(text);
  check_brotli(data, size);
  return 0;
}
