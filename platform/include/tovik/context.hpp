#pragma once
// The application context: the shell's fixed description of itself, built once at
// start-up and read only by the platform services afterwards.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovik/asset_response.hpp"
#include "tovik/grant.hpp"
#include "tovik/rgba_image.hpp"

namespace tovik::platform {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release part, empty when none
  std::string build;  // build metadata, empty when none
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string content_security_policy;
  std::vector<std::string> capabilities;  // referenced by identifier
  std::vector<std::string> windows;       // configured windows (none)
  bool page_bridge_global = false;
  bool freeze_prototype = false;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Context {
  ShellConfig config;
  // Serves one request path of the asset server: the fallbacks of the lookup applied,
  // the body decompressed anew. Always answers while "/index.html" is in the table.
  std::function<std::optional<AssetResponse>(std::string_view request_path)> serve_asset;
  std::optional<RgbaImage> window_icon;
  PackageInfo package_info;
  std::map<std::string, PermissionManifest> permission_manifests;
  ResolvedAcl ipc_allow_list;
  std::vector<std::string> page_scripts;
};

// What the running backend hands to the context: the page scripts of the bridge (they
// give every page `window.__TOVIK_BRIDGE__` with invoke(command) returning a promise) and
// its PNG decoder, which answers nullopt for bytes that do not decode.
struct BackendSupplies {
  std::vector<std::string> page_scripts;
  std::function<std::optional<RgbaImage>(std::string_view png)> decode_png;
};

}  // namespace tovik::platform
