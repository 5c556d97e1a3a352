#pragma once
// The origins under which the asset server serves the shell's own pages, and the
// endpoints of the page-to-host bridge. The navigation guard, the command grant, the
// content security policy and the splash page all use these same values.

#include <string_view>

namespace tovik::platform {

// Custom-scheme form: tovik://localhost/<path>, on any port.
inline constexpr std::string_view kAssetScheme = "tovik";
inline constexpr std::string_view kAssetSchemeHost = "localhost";
// Http form: http://tovik.localhost/<path>, without an explicit port.
inline constexpr std::string_view kAssetHttpHost = "tovik.localhost";

// Which of the two forms a backend serves. Only a served form is the shell's own: under a
// form that nothing serves, `*.localhost` resolves to loopback and whatever listens there
// answers in our name.
struct AssetOrigins {
  bool scheme = false;  // tovik://localhost
  bool http = false;    // http://tovik.localhost
  friend bool operator==(const AssetOrigins&, const AssetOrigins&) = default;
};

// The bridge's endpoints as they appear in connect-src.
inline constexpr std::string_view kBridgeSchemeEndpoint = "ipc:";
inline constexpr std::string_view kBridgeHttpEndpoint = "http://ipc.localhost";

// The global through which pages reach the bridge: window.__TOVIK_BRIDGE__.invoke(cmd).
inline constexpr std::string_view kBridgeGlobal = "__TOVIK_BRIDGE__";

}  // namespace tovik::platform
