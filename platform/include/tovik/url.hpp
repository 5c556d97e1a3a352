#pragma once
// Our WHATWG URL parser (the basic URL parser, without state override) and
// application/x-www-form-urlencoded parsing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik::url {

enum class HostKind {
  None,    // the URL has no host (null host)
  Domain,  // an ASCII domain, lower-cased
  IPv4,    // serialised in dotted decimal
  IPv6,    // serialised bracketed and compressed, e.g. "[::1]"
  Opaque,  // host of a non-special URL, percent-encoded as written
  Empty,   // the empty host, e.g. "file:///x" or "foo://"
};

struct Url {
  std::string scheme;  // lower case, without the colon
  std::string username;
  std::string password;
  HostKind host_kind = HostKind::None;
  std::string host;                   // serialised host; empty for None and Empty
  std::optional<std::uint16_t> port;  // absent when none was given or it is the scheme's default
  bool opaque_path = false;
  std::vector<std::string> path;     // the segments; for an opaque path one element, the whole path
  std::optional<std::string> query;  // without the "?"; absent when the URL has no "?"
  std::optional<std::string> fragment;  // without the "#"; absent when the URL has no "#"

  bool has_host() const { return host_kind != HostKind::None; }
  bool is_special() const;
  // The serialised parts, as the URL Standard's API names them.
  std::string href() const;
  std::string protocol() const;   // scheme + ":"
  std::string hostname() const;   // host, or ""
  std::string port_text() const;  // decimal port, or ""
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query (also "" for an empty query)
  std::string hash() const;    // "" or "#" + fragment (also "" for an empty fragment)
};

// Parses `input` against an optional base. Absent on failure. Hosts that would need IDNA
// mapping (non-ASCII, or "xn--" labels) fail closed.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
std::optional<Url> parse(std::string_view input, std::string_view base);

// application/x-www-form-urlencoded: pieces split at "&" (empty ones skipped), name and
// value split at the first "=", "+" to a blank, "%XX" to its byte, then UTF-8 with every
// invalid sequence as U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);
// The decoding of one name or value, as above.
std::string form_decode(std::string_view text);

}  // namespace tovik::url
