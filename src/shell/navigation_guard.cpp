// The navigation guard: which addresses a window may go to, and which navigations are
// requests of the core page.

#include "shell/navigation_guard.hpp"

#include "shell/core_page.hpp"
#include "tovik/text.hpp"

namespace tovik::shell {

namespace {

constexpr std::string_view kRoutePrefix = "/__tovik-shell/quick-search/";

}  // namespace

bool is_allowed_url(const url::Url& address, std::uint16_t port,
                    const platform::AssetOrigins& served) {
  if (!address.has_host()) return false;
  if (is_loopback_http(address)) return is_core_page_url(address, port);
  if (address.scheme == "http" && address.host == platform::kAssetHttpHost) {
    return served.http && !address.port.has_value();
  }
  return served.scheme && address.scheme == platform::kAssetScheme &&
         address.host == platform::kAssetSchemeHost;
}

std::optional<FormPair> find_keys_param(std::string_view query) {
  for (FormPair& pair : url::parse_form_urlencoded(query)) {
    if (pair.first == "keys") return std::move(pair);
  }
  return std::nullopt;
}

std::string keys_param_value(const FormPair& pair) {
  return std::string(text::first_scalars(pair.second, kKeysLimit));
}

std::optional<QuickAction> quick_route_action(const url::Url& target, std::uint16_t core_port) {
  const std::string path = target.pathname();
  if (!path.starts_with(kRoutePrefix)) return std::nullopt;
  const std::string_view route = std::string_view(path).substr(kRoutePrefix.size());

  std::optional<QuickAction> action;
  if (route == "off") {
    action = Off{};
  } else if (route == "state") {
    action = State{};
  } else if (route == "hide") {
    action = Hide{};
  } else if (route == "set") {
    if (auto pair = find_keys_param(target.query.value_or(""))) {
      action = Set{keys_param_value(*pair)};
    }
  }
  if (!action) return std::nullopt;

  // Only the core page on its own origin may ask.
  if (!is_core_origin(target, core_port)) return std::nullopt;
  return action;
}

bool on_navigation(const platform::AppHandle& app, const Shell& shell,
                   const QuickActionHook& hand_off, const url::Url& target) {
  if (auto action = quick_route_action(target, shell.CORE_PORT.load(std::memory_order_relaxed))) {
    // The page stays where it is; a loop that has ended just drops the request.
    (void)app->post([app, hand_off, action = std::move(*action)]() mutable {
      hand_off(app, std::move(action));
    });
    return false;
  }
  return is_allowed_url(target, shell.CORE_PORT.load(std::memory_order_relaxed),
                        app->served_asset_origins());
}

}  // namespace tovik::shell
