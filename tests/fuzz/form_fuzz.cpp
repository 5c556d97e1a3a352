// Form decoding: every result is well-formed UTF-8, a result written back fully escaped
// decodes to itself, and the guard's own search for "keys" agrees with the full parse.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/navigation_guard.hpp"
#include "tovik/url.hpp"

namespace {

// Every byte as "%XX", blanks as "+": the decoding must undo both.
std::string escape_all(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (c == ' ') {
      out += '+';
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tovik::fuzz::as_text(data, size);

  const std::string decoded = tovik::url::form_decode(text);
  FUZZ_CHECK(tovik::fuzz::is_strict_utf8(decoded), "decoded text is not UTF-8");
  FUZZ_CHECK(tovik::url::form_decode(escape_all(decoded)) == decoded,
             "escaped result does not decode to itself: " + decoded);

  const auto pairs = tovik::url::parse_form_urlencoded(text);
  std::string written;
  for (const auto& [name, value] : pairs) {
    FUZZ_CHECK(tovik::fuzz::is_strict_utf8(name) && tovik::fuzz::is_strict_utf8(value),
               "a pair is not UTF-8");
    if (!written.empty()) written += '&';
    written += escape_all(name) + "=" + escape_all(value);
  }
  FUZZ_CHECK(tovik::url::parse_form_urlencoded(written) == pairs,
             "pairs written back read differently: " + written);

  const auto keys = tovik::shell::find_keys_param(text);
  const tovik::shell::FormPair* first = nullptr;
  for (const auto& pair : pairs) {
    if (pair.first == "keys") {
      first = &pair;
      break;
    }
  }
  FUZZ_CHECK(keys.has_value() == (first != nullptr), "keys found by one reading only");
  if (keys) FUZZ_CHECK(*keys == *first, "keys value differs: " + keys->second);
  return 0;
}
