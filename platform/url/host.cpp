// Host parsing and serialisation: domains, IPv4, IPv6 and opaque hosts.

#include "host.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "ascii.hpp"
#include "percent_encoding.hpp"

namespace tovik::url::detail {
namespace {

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_char(unsigned char c) {
  // Adds every C0 control, "%" and DEL to the host list. The check runs on the percent-decoded
  // text, so "a%25b" decodes to "a%b" and is refused.
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Always returns at least one part, which makes the back() calls in ends_in_a_number and
// parse_ipv4 sound. "a..b." gives "a", "", "b", "", and "" gives one empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// https://url.spec.whatwg.org/#ipv4-number-parser
// One part of an IPv4 address: decimal, octal with a leading 0, or hex with 0x. Values
// past 2^32 are clamped, which is enough to reject them later.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  // "0x" alone and "0" alone both give 0. "08" fails, because 8 is no octal digit.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  if (s.empty()) return 0;
  // Once a value passes 2^40 it stays there, so value * 16 + 15 can never overflow 64 bits. Any
  // clamped part is refused later by the range checks in parse_ipv4.
  constexpr std::uint64_t kClamp = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (!is_ascii_digit(c) || c - '0' >= radix) return std::nullopt;
      digit = c - '0';
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kClamp) value = kClamp;
  }
  return value;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
// A domain whose last label is a number is read as IPv4 (or rejected).
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  // One trailing dot is dropped: in "1.2.3.4." the last label is "4". "." leaves an empty last
  // label, which is neither digits nor a number, so it is false. "example.com" is false, and
  // "foo.0x" is true.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  // As in ends_in_a_number, only one trailing empty part is dropped, so "1.2..3" fails on its
  // empty part.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes that remain: 1 << (8 * (5 - n)) is 2^32 for one number and
  // 2^8 for four. Example: "127.1" gives 127 << 24 plus 1, which is 127.0.0.1.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    ipv4 += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  // `piece` is the next of the eight 16-bit pieces to fill; `compress` is the piece where "::"
  // stands.
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  // A leading ":" must be "::". It counts as one empty piece and marks compression there.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Takes up to four hex digits. A fifth digit makes the check at 743 fail, because the next
    // byte is not ":" or the end.
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A single ":" at the end fails. "1::" ends through the compress branch at 694 instead.
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces after "::" to the end. Example: "1::2" fills [1,2] with piece 2 and compress
  // 1, so swaps is 1. Swapping address[7] with address[1] gives [1,0,0,0,0,0,0,2]. Without "::"
  // exactly eight pieces are needed.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // best starts at 1, so a lone zero piece is never compressed. The strict ">" keeps the first of
  // two equally long runs: [1,0,0,2,0,0,3,4] becomes "[1::2:0:0:3:4]".
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    // The zeros of the compressed run are skipped. At i == 0 nothing has written a colon yet, so
    // "::" is needed there; elsewhere the previous piece already ended with one.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    std::uint16_t v = address[i];
    // Lower-case hex with no leading zeros; a zero piece writes "0".
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::optional<Host> parse_opaque_host(std::string_view input) {
  // An opaque host keeps its case and its percent escapes. Only the forbidden host bytes refuse
  // it, and the rest is encoded with the C0-control set.
  for (char c : input) {
    if (is_forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return Host{HostKind::Opaque, percent_encode(input, EncodeSet::C0Control)};
}

// https://url.spec.whatwg.org/#concept-domain-to-ascii
// Only the ASCII part of domain-to-ASCII: anything that would need IDNA mapping or
// punycode checks is refused rather than passed through unverified.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // Letters are lowered before the "xn--" check, so "XN--" is refused too. An input that decodes
  // to nothing is refused at 826.
  std::string out;
  out.reserve(domain.size());
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    out += ascii_lower(c);
  }
  if (out.empty()) return std::nullopt;
  for (auto label : split_dots(out)) {
    if (label.substr(0, 4) == "xn--") return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<Host> parse_host(std::string_view input, bool is_opaque) {
  // Only "[" starts an IPv6 address, and a missing "]" fails. The brackets are removed before
  // parse_ipv6 and added back by serialize_ipv6.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return Host{HostKind::IPv6, serialize_ipv6(*address)};
  }
  if (is_opaque) return parse_opaque_host(input);
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  for (char c : *ascii) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return Host{HostKind::IPv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace tovik::url::detail
