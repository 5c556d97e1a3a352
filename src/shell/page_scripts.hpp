#pragma once
// The scripts the shell runs in its pages: JavaScript string literals, and the calls of
// the core page's bootstrap hooks.

#include <string>
#include <string_view>

namespace tovik::shell {

// The text as a JavaScript string literal, safe inside an HTML script too. The text must
// be valid UTF-8; a stray byte is written as U+FFFD.
std::string js_string_literal(std::string_view text);

// Hands the page a ticket's token.
std::string bootstrap_script(std::string_view token);
// Tells the page why there is no token.
std::string bootstrap_failed_script(std::string_view error);
// Reveals the development banner of the splash page.
inline constexpr std::string_view kDevBannerScript =
    "document.getElementById(\"dev\").hidden = false";

}  // namespace tovik::shell
