// The navigation guard: windows go only to the shell's own pages and to the core page,
// and the core page's quick-search requests become actions on the main thread.

#include <array>
#include <utility>

#include "shell/core_link.hpp"
#include "shell/shell.hpp"
#include "shell/text.hpp"
#include "tovik/asset_origin.hpp"

namespace tovik::shell {

namespace {

constexpr std::string_view kLoopbackHost = "127.0.0.1";
constexpr std::string_view kRoutePrefix = "/__tovik-shell/quick-search/";

bool is_loopback_http(const url::Url& address) {
  return address.scheme == "http" && address.has_host() && address.host == kLoopbackHost;
}

}  // namespace

bool is_core_page_url(const url::Url& address, std::uint16_t port) {
  return port != 0 && is_loopback_http(address) && address.port == port &&
         address.pathname() == "/desktop";
}

bool is_allowed_url(const url::Url& address, std::uint16_t port,
                    const platform::AssetOrigins& served) {
  if (!address.has_host()) return false;
  if (address.scheme == "http" && address.host == kLoopbackHost) {
    return is_core_page_url(address, port);
  }
  if (address.scheme == "http" && address.host == platform::kAssetHttpHost) {
    return served.http && !address.port.has_value();
  }
  return served.scheme && address.scheme == platform::kAssetScheme &&
         address.host == platform::kAssetSchemeHost;
}

std::optional<FormPair> find_keys_param(std::string_view query) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    std::string name = url::form_decode(piece.substr(0, eq));
    if (name != "keys") continue;
    std::string value =
        eq == std::string_view::npos ? std::string() : url::form_decode(piece.substr(eq + 1));
    return FormPair{std::move(name), std::move(value)};
  }
  return std::nullopt;
}

std::string keys_param_value(const FormPair& pair) {
  return std::string(first_scalars(pair.second, kKeysLimit));
}

std::optional<quick_search::QuickAction> quick_route_action(const url::Url& target,
                                                            std::uint16_t core_port) {
  const std::string path = target.pathname();
  if (!path.starts_with(kRoutePrefix)) return std::nullopt;
  const std::string_view route = std::string_view(path).substr(kRoutePrefix.size());

  std::optional<quick_search::QuickAction> action;
  if (route == "off") {
    action = quick_search::Off{};
  } else if (route == "state") {
    action = quick_search::State{};
  } else if (route == "hide") {
    action = quick_search::Hide{};
  } else if (route == "set") {
    if (auto pair = find_keys_param(target.query.value_or(""))) {
      action = quick_search::Set{keys_param_value(*pair)};
    }
  }
  if (!action) return std::nullopt;

  // Only the core page on its own origin may ask.
  if (core_port == 0 || !is_loopback_http(target) || target.port != core_port) return std::nullopt;
  return action;
}

bool on_navigation(const platform::AppHandle& app, const url::Url& target) {
  if (auto action = quick_route_action(target, CORE_PORT.load(std::memory_order_relaxed))) {
    // The page stays where it is; a loop that has ended just drops the request.
    (void)app->post([app, action = std::move(*action)]() mutable {
      quick_search::run_quick_action(app, std::move(action));
    });
    return false;
  }
  return is_allowed_url(target, CORE_PORT.load(std::memory_order_relaxed),
                        app->served_asset_origins());
}

}  // namespace tovik::shell
