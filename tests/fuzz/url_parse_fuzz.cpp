// The URL parser: whatever it accepts serialises to an address that parses back to the
// same URL. The input is an address, or a base and an address separated by a NUL byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "tovik/url.hpp"

namespace {

using tovik::url::Url;

// Builds a one-line dump of every field that same compares, for failure messages. The host kind
// prints as its integer value. A missing query or fragment prints "none" and an empty one prints
// "[]", so the two cases stay distinguishable.
std::string describe(const Url& url) {
  std::string out = "scheme=" + url.scheme + " user=" + url.username + " pass=" + url.password +
                    " host(" + std::to_string(static_cast<int>(url.host_kind)) + ")=" + url.host +
                    " port=" + url.port_text() + " opaque=" + (url.opaque_path ? "1" : "0") +
                    " path=";
  for (const std::string& segment : url.path) out += "[" + segment + "]";
  out += " query=" + (url.query ? "[" + *url.query + "]" : std::string("none"));
  out += " fragment=" + (url.fragment ? "[" + *url.fragment + "]" : std::string("none"));
  return out;
}

// Compares field by field over the parsed parts; the port is compared as stored, not through
// port_text.
bool same(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.username == b.username && a.password == b.password &&
         a.host_kind == b.host_kind && a.host == b.host && a.port == b.port &&
         a.opaque_path == b.opaque_path && a.path == b.path && a.query == b.query &&
         a.fragment == b.fragment;
}

// Checks three things in order: the serialised href parses, it parses to the same fields, and
// serialising that result gives the same href again. Together they make href a fixed point after
// one round trip.
void check_round_trip(const Url& url) {
  const std::string href = url.href();
  const auto again = tovik::url::parse(href);
  FUZZ_CHECK(again.has_value(), "href does not parse: " + href);
  FUZZ_CHECK(same(url, *again), "href " + href + " parses to another URL:\n  first  " +
                                    describe(url) + "\n  again  " + describe(*again));
  FUZZ_CHECK(again->href() == href, "href changes: " + href + " -> " + again->href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tovik::fuzz::as_text(data, size);
  // Only the first NUL splits the input; any later NUL bytes stay in the address part.
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) {
    if (auto url = tovik::url::parse(text)) check_round_trip(*url);
    return 0;
  }
  const std::string_view base_text = text.substr(0, nul);
  const std::string_view input = text.substr(nul + 1);
  const auto base = tovik::url::parse(base_text);
  // A base that does not parse ends the run with no checks, as does an address that does not parse
  // against a valid base.
  if (!base) return 0;
  check_round_trip(*base);
  const auto url = tovik::url::parse(input, &*base);
  if (!url) return 0;
  check_round_trip(*url);
  // Against a base given as text the result is the same.
  const auto by_text = tovik::url::parse(input, base_text);
  FUZZ_CHECK(by_text.has_value() && same(*url, *by_text),
             "base as text gives another result for " + std::string(input));
  return 0;
}
