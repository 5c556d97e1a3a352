// The address of the core page, and how an address is recognised as it.

#include "shell/core_page.hpp"

#include <string>
#include <string_view>

namespace tovik::shell {

namespace {

constexpr std::string_view kLoopbackHost = "127.0.0.1";
constexpr std::uint16_t kHttpDefaultPort = 80;

}  // namespace

url::Url core_page_url(std::uint16_t port) {
  const std::string text = "http://127.0.0.1:" + std::to_string(port) + "/desktop";
  // Every 16-bit port makes a valid address, so the parse cannot fail; were it ever to,
  // value() throws rather than hand out an address the parser never saw.
  return url::parse(text).value();
}

bool is_loopback_http(const url::Url& address) {
  return address.scheme == "http" && address.has_host() && address.host == kLoopbackHost;
}

std::uint16_t http_port(const url::Url& address) {
  return address.port.value_or(kHttpDefaultPort);
}

bool is_core_origin(const url::Url& address, std::uint16_t port) {
  return port != 0 && is_loopback_http(address) && http_port(address) == port;
}

bool is_core_page_url(const url::Url& address, std::uint16_t port) {
  return is_core_origin(address, port) && address.pathname() == "/desktop";
}

}  // namespace tovik::shell
