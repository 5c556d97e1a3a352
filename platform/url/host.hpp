#pragma once
// The host parser: domains, IPv4, IPv6 and opaque hosts, each returned serialised.

#include <optional>
#include <string>
#include <string_view>

#include "tovik/url.hpp"

namespace tovik::url::detail {

struct Host {
  HostKind kind = HostKind::None;
  std::string text;
};

// Reads a host as written between the authority's "@" and its port or path. Non-special
// URLs get opaque hosts; special ones get a domain or an IP address.
// https://url.spec.whatwg.org/#concept-host-parser
std::optional<Host> parse_host(std::string_view input, bool is_opaque);

}  // namespace tovik::url::detail
