// UTF-8 reading and writing, and the White_Space property.

#include "tovik/text.hpp"

namespace tovik::text {
namespace {

// What a lead byte says about its sequence: the length, the value bits it carries, and
// the range allowed for the byte after it. Narrowing that one range is what rules out
// overlong forms (E0, F0), surrogates (ED, unless accepted) and values above U+10FFFF
// (F4); the later continuation bytes are always 80..BF.
struct Lead {
  std::size_t length;
  char32_t bits;
  unsigned lower;
  unsigned upper;
};

std::optional<Lead> read_lead(unsigned char b, Surrogates surrogates) {
  if (b >= 0xC2 && b <= 0xDF) return Lead{2, b & 0x1Fu, 0x80u, 0xBFu};
  if (b >= 0xE0 && b <= 0xEF) {
    const bool refuse_surrogates = b == 0xED && surrogates == Surrogates::kIllFormed;
    return Lead{3, b & 0x0Fu, b == 0xE0 ? 0xA0u : 0x80u, refuse_surrogates ? 0x9Fu : 0xBFu};
  }
  if (b >= 0xF0 && b <= 0xF4) {
    return Lead{4, b & 0x07u, b == 0xF0 ? 0x90u : 0x80u, b == 0xF4 ? 0x8Fu : 0xBFu};
  }
  return std::nullopt;  // a continuation byte, C0 or C1 (always overlong), or F5..FF
}

// Reads the sequence at the front of a non-empty text. When it is ill-formed, `length`
// counts the bytes that still looked like a good start (the maximal subpart): the lead and
// the continuation bytes accepted after it, or the single offending byte.
// https://encoding.spec.whatwg.org/#utf-8-decoder
struct Read {
  Decoded decoded;
  bool well_formed;
};

Read read_sequence(std::string_view text, Surrogates surrogates) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return {{first, 1}, true};
  const auto lead = read_lead(first, surrogates);
  if (!lead) return {{kReplacementCharacter, 1}, false};
  char32_t value = lead->bits;
  unsigned lower = lead->lower;
  unsigned upper = lead->upper;
  for (std::size_t i = 1; i < lead->length; ++i) {
    // A byte out of range is left for the next read: it may start a sequence of its own.
    if (i == text.size()) return {{kReplacementCharacter, i}, false};
    const unsigned b = static_cast<unsigned char>(text[i]);
    if (b < lower || b > upper) return {{kReplacementCharacter, i}, false};
    value = (value << 6) | (b & 0x3Fu);
    lower = 0x80;
    upper = 0xBF;
  }
  return {{value, lead->length}, true};
}

// Where the text's first and last characters that are not White_Space lie, as byte
// offsets [begin, end); begin == end when there are none.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

Span non_white_span(std::string_view text) {
  std::optional<std::size_t> begin;
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    // A stray byte is U+FFFD, which is no White_Space.
    const Decoded d = decode_utf8_or_replacement(text.substr(at), Stray::kByte);
    if (!is_unicode_white_space(d.value)) {
      if (!begin) begin = at;
      end = at + d.length;
    }
    at += d.length;
  }
  return begin ? Span{*begin, end} : Span{};
}

}  // namespace

std::optional<Decoded> decode_utf8(std::string_view text, Surrogates surrogates) {
  if (text.empty()) return std::nullopt;
  const Read read = read_sequence(text, surrogates);
  if (!read.well_formed) return std::nullopt;
  return read.decoded;
}

Decoded decode_utf8_or_replacement(std::string_view text, Stray stray) {
  if (text.empty()) return {};
  const Read read = read_sequence(text, Surrogates::kIllFormed);
  if (read.well_formed || stray == Stray::kMaximalSubpart) return read.decoded;
  return {kReplacementCharacter, 1};
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const auto d = decode_utf8(text);
    if (!d) return false;
    text.remove_prefix(d->length);
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Decoded d = decode_utf8_or_replacement(bytes, Stray::kMaximalSubpart);
    append_utf8(out, d.value);
    bytes.remove_prefix(d.length);
  }
  return out;
}

void append_utf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
    return;
  }
  // The lead byte holds the top bits behind a marker of the length; each continuation
  // byte carries six bits under 10xxxxxx.
  std::size_t continuation_count = value < 0x800 ? 1 : value < 0x10000 ? 2 : 3;
  static constexpr unsigned char kLeadMarker[] = {0, 0xC0, 0xE0, 0xF0};
  out += static_cast<char>(kLeadMarker[continuation_count] | (value >> (6 * continuation_count)));
  while (continuation_count-- > 0) {
    out += static_cast<char>(0x80 | ((value >> (6 * continuation_count)) & 0x3F));
  }
}

bool is_unicode_white_space(char32_t c) {
  // The White_Space list of the Unicode Character Database (PropList.txt).
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  switch (c) {
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    at += decode_utf8_or_replacement(text.substr(at), Stray::kByte).length;
  }
  return text.substr(0, at);
}

std::string_view trim_white_space(std::string_view text) {
  const Span span = non_white_span(text);
  return text.substr(span.begin, span.end - span.begin);
}

std::string_view trim_end_white_space(std::string_view text) {
  return text.substr(0, non_white_span(text).end);
}

}  // namespace tovik::text
