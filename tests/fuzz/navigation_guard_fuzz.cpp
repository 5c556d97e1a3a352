// The navigation guard: whatever it admits lies on one of the shell's own asset origins
// or is the core page http://127.0.0.1:<port>/desktop itself, and only the core page's
// own origin makes quick-search requests. The first two bytes are the core port (high
// byte first), the third picks which asset origins the backend serves, the rest is the
// address.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/core_page.hpp"
#include "shell/navigation_guard.hpp"
#include "tovik/asset_origin.hpp"
#include "tovik/url.hpp"

namespace {

using tovik::url::Url;

// The served origins under which the shell's own pages are found.
bool on_asset_origin(const Url& target, tovik::platform::AssetOrigins served) {
  namespace p = tovik::platform;
  if (target.scheme == p::kAssetScheme) return served.scheme && target.host == p::kAssetSchemeHost;
  return served.http && target.scheme == "http" && target.host == p::kAssetHttpHost && !target.port;
}

bool is_core_page(const Url& target, std::uint16_t port) {
  return port != 0 && target.scheme == "http" && target.host_kind == tovik::url::HostKind::IPv4 &&
         target.host == "127.0.0.1" && target.port.value_or(80) == port &&
         target.pathname() == "/desktop";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const auto port = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
  const tovik::platform::AssetOrigins served{(data[2] & 1) != 0, (data[2] & 2) != 0};
  const std::string_view text = tovik::fuzz::as_text(data + 3, size - 3);
  const auto target = tovik::url::parse(text);
  if (!target) return 0;
  const std::string href = target->href();

  if (tovik::shell::is_allowed_url(*target, port, served)) {
    FUZZ_CHECK(on_asset_origin(*target, served) || is_core_page(*target, port),
               "admitted " + href + " with core port " + std::to_string(port));
  }
  if (tovik::shell::is_core_page_url(*target, port)) {
    FUZZ_CHECK(is_core_page(*target, port), "taken for the core page: " + href);
  }
  // Port 0 stands for "no ticket yet": no core page then.
  FUZZ_CHECK(!tovik::shell::is_core_page_url(*target, 0), "core page without a port: " + href);

  if (auto action = tovik::shell::quick_route_action(*target, port)) {
    FUZZ_CHECK(port != 0 && target->scheme == "http" && target->host == "127.0.0.1" &&
                   target->port.value_or(80) == port,
               "a quick-search request from another origin: " + href);
    FUZZ_CHECK(target->pathname().starts_with("/__tovik-shell/quick-search/"),
               "a quick-search request off its routes: " + href);
    if (auto* set = std::get_if<tovik::shell::Set>(&*action)) {
      FUZZ_CHECK(tovik::fuzz::is_strict_utf8(set->keys), "shortcut text is not UTF-8");
      std::size_t scalars = 0;
      for (char c : set->keys) scalars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      FUZZ_CHECK(scalars <= tovik::shell::kKeysLimit, "shortcut text over the limit");
    }
  }
  return 0;
}
