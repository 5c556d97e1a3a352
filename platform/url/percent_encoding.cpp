// Percent-encoding with the standard's encode sets, and percent-decoding.

#include "percent_encoding.hpp"

#include "ascii.hpp"

namespace tovik::url::detail {
namespace {

// https://url.spec.whatwg.org/#c0-control-percent-encode-set and the sets built on it.
bool in_set(unsigned char c, EncodeSet set) {
  // C0 control: C0 controls and everything above "~".
  if (c < 0x20 || c > 0x7E) return true;
  // Bytes below 0x20 or above 0x7E are already answered, so each case below only decides printable
  // ASCII.
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    // https://url.spec.whatwg.org/#fragment-percent-encode-set
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    // https://url.spec.whatwg.org/#query-percent-encode-set
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    // https://url.spec.whatwg.org/#special-query-percent-encode-set: query and "'".
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    // https://url.spec.whatwg.org/#path-percent-encode-set: query and ? ^ ` { }.
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' ||
             c == '}';
    // https://url.spec.whatwg.org/#userinfo-percent-encode-set: path and / : ; = @ [ to ^ |.
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  // Reached only for a value outside the listed enumerators, and such a value is treated as in the
  // set.
  return true;
}

}  // namespace

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (!in_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  // High nibble, then low nibble, in upper case: '<' is 0x3C, so c >> 4 is 3 and c & 0xF is 12,
  // giving "%3C".
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  // The input size is only a lower bound, because each encoded byte grows to three.
  out.reserve(text.size());
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must exist, so a "%" near the end, or one before non-hex as in "%g1", is
    // copied through unchanged.
    if (text[i] == '%' && i + 2 < text.size() &&
        is_ascii_hex(static_cast<unsigned char>(text[i + 1])) &&
        is_ascii_hex(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(text[i + 2])));
      // Skip the two digits; ++i then moves past them, so "%2541" decodes to "%41", not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace tovik::url::detail
