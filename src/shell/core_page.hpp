#pragma once
// The core page: "http://127.0.0.1:<port>/desktop", where the core serves its page on the
// port of the last accepted ticket.

#include <cstdint>

#include "tovik/url.hpp"

namespace tovik::shell {

// The core page's address for a port, as the URL parser reads it. Port 80 is the scheme's
// default, so that address carries no explicit port.
url::Url core_page_url(std::uint16_t port);

// The port an http address is served on: the parser leaves out a port that equals the
// scheme's default, so an address without one is on port 80.
std::uint16_t http_port(const url::Url& address);
// Plain http on the loopback host 127.0.0.1.
bool is_loopback_http(const url::Url& address);
// The core's origin on `port`: loopback http on that port, never port 0. A core on port 80
// is served from an address that names no port, as the parser writes it.
bool is_core_origin(const url::Url& address, std::uint16_t port);
// Exactly the core page on `port`; the query and the fragment are not looked at.
bool is_core_page_url(const url::Url& address, std::uint16_t port);

}  // namespace tovik::shell
