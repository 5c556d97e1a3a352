#pragma once
// The pure decisions behind the core link: how answers read, which navigations are
// quick-search requests, and the scripts handed to pages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quick_search/quick_search.hpp"
#include "shell/shell.hpp"
#include "tovik/result.hpp"
#include "tovik/url.hpp"

namespace tovik::shell {

// The longest error message of an "err" ticket answer that reaches the page, in
// scalar values.
inline constexpr std::size_t kTicketMessageLimit = 300;
// The longest shortcut text taken from a route's query, in scalar values.
inline constexpr std::size_t kKeysLimit = 64;

// Reads one ticket answer as the core sent it (line end included). Stores nothing.
Result<Ticket> parse_ticket_answer(std::string_view answer);

// Judges one answer to "browser": success, or the failure's text.
Status judge_browser_answer(std::string_view answer);

// The quick-search request that a navigation to `target` makes while the core page is on
// `core_port`; nullopt when it is none, or when it does not come from the core's origin.
std::optional<quick_search::QuickAction> quick_route_action(const url::Url& target,
                                                            std::uint16_t core_port);

// The page scripts of the bootstrap.
std::string bootstrap_script(std::string_view token);
std::string bootstrap_failed_script(std::string_view error);
inline constexpr std::string_view kDevBannerScript =
    "document.getElementById(\"dev\").hidden = false";

}  // namespace tovik::shell
