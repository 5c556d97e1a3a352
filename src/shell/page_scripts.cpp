// The scripts handed to pages. Every hook call tests that the hook exists, so a page
// without it ignores the call.

#include "shell/page_scripts.hpp"

#include "tovik/text.hpp"

namespace tovik::shell {

std::string js_string_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    // Valid UTF-8 is promised; should a stray byte slip through, each one is written as
    // U+FFFD so the script stays well-formed.
    const text::Decoded d = text::decode_utf8_or_replacement(text, text::Stray::kByte);
    const char32_t c = d.value;
    text.remove_prefix(d.length);
    if (c == U'"') {
      out += "\\\"";
    } else if (c == U'\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == U'<' || c == 0x2028 || c == 0x2029) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    } else {
      text::append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

std::string bootstrap_script(std::string_view token) {
  // Tokens hold only digits, a to f and full stops: nothing to escape.
  std::string script = "window.__tovikBootstrap && window.__tovikBootstrap(\"";
  script += token;
  script += "\")";
  return script;
}

std::string bootstrap_failed_script(std::string_view error) {
  return "window.__tovikBootstrapFailed && window.__tovikBootstrapFailed(" +
         js_string_literal(error) + ")";
}

}  // namespace tovik::shell
