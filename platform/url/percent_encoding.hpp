#pragma once
// Percent-encoding and -decoding of bytes.
// https://url.spec.whatwg.org/#percent-encoded-bytes

#include <string>
#include <string_view>

namespace tovik::url::detail {

// The percent-encode sets, each a superset of the one before it (special-query adds "'"
// to query; fragment stands apart, above C0 control).
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Appends byte `c` to `out`, as "%XX" when the set holds it. Input is UTF-8, so encoding
// each byte of a code point on its own gives the same text as encoding the code point.
void append_encoded(std::string& out, unsigned char c, EncodeSet set);
std::string percent_encode(std::string_view text, EncodeSet set);

// Every "%" followed by two hex digits becomes that byte; everything else is kept.
std::string percent_decode(std::string_view text);

}  // namespace tovik::url::detail
