#pragma once
// The navigation guard: windows go only to the shell's own pages and to the core page,
// and the core page's quick-search requests become actions on the main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/core_link.hpp"
#include "shell/quick_action.hpp"
#include "tovik/app.hpp"
#include "tovik/asset_origin.hpp"
#include "tovik/url.hpp"

namespace tovik::shell {

// The longest shortcut text taken from a route's query, in scalar values.
inline constexpr std::size_t kKeysLimit = 64;

// Asked before each navigation of a shell window: true lets it go ahead. A quick-search
// route from the core page is handed to `hand_off` through a task posted to the main
// thread, and cancelled.
bool on_navigation(const platform::AppHandle& app, const Shell& shell,
                   const QuickActionHook& hand_off, const url::Url& target);

// The general rule. Of the asset server's two origins, only those the running backend
// serves (`served`, as App::served_asset_origins reports them) are the shell's own pages.
bool is_allowed_url(const url::Url& address, std::uint16_t port,
                    const platform::AssetOrigins& served);

// The quick-search request that a navigation to `target` makes while the core page is on
// `core_port`; nullopt when it is none, or when it does not come from the core's origin.
std::optional<QuickAction> quick_route_action(const url::Url& target, std::uint16_t core_port);

using FormPair = std::pair<std::string, std::string>;
// The first form-decoded pair of the query named "keys".
std::optional<FormPair> find_keys_param(std::string_view query);
// The pair's value cut to its first kKeysLimit characters.
std::string keys_param_value(const FormPair& pair);

}  // namespace tovik::shell
