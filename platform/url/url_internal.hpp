#pragma once
// Pieces shared by the parser's source files; not part of the public interface.

#include <optional>
#include <string>
#include <string_view>

#include "tovik/url.hpp"

namespace tovik::url::detail {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Appends `c` to `out`, as "%XX" when the set asks for it.
void append_encoded(std::string& out, unsigned char c, EncodeSet set);
std::string percent_encode(std::string_view text, EncodeSet set);
std::string percent_decode(std::string_view text);

inline bool is_ascii_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_alpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_hex(unsigned char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(unsigned char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

struct Host {
  HostKind kind = HostKind::None;
  std::string text;
};

// Reads a host as written between the authority's "@" and its port or path. Non-special
// URLs get opaque hosts; special ones get a domain or an IP address.
std::optional<Host> parse_host(std::string_view input, bool is_opaque);

}  // namespace tovik::url::detail
