// application/x-www-form-urlencoded decoding.
// https://url.spec.whatwg.org/#concept-urlencoded-parser

#include <string>

#include "percent_encoding.hpp"
#include "tovik/text.hpp"
#include "tovik/url.hpp"

namespace tovik::url {

// Pluses become blanks before percent-decoding, so "a+b%2B" gives "a b+". Bytes that do not form
// UTF-8 after decoding are replaced, each maximal subpart by one U+FFFD.
std::string form_decode(std::string_view text) {
  // "+" is a blank; "%2B" decodes to a "+" afterwards and stays one.
  std::string blanks(text);
  for (char& c : blanks) {
    if (c == '+') c = ' ';
  }
  return text::replace_invalid_utf8(detail::percent_decode(blanks));
}

// Splits on "&" and skips empty pieces, so "a=1&&b" gives ("a","1") and ("b",""). The name ends at
// the first "=", so "x=1=2" has the value "1=2". Order and duplicate names are kept.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    pairs.emplace_back(form_decode(name), form_decode(value));
  }
  return pairs;
}

}  // namespace tovik::url
