// The application context: identity, policy, grant, icon, built-in pages and the page
// scripts of the bridge, filled in a fixed order. The icon's decoder and the page scripts
// are the backend's: it hands them over, the context only carries what they give.

#include "tovik/config/generated_context.hpp"

#include <charconv>
#include <memory>

#include "tovik/asset_origin.hpp"

namespace tovik::config {

namespace {

// Everything comes from the page's own origin, and connections go only to the two bridge
// endpoints; page hashes are added later per HTML page.
std::string content_security_policy() {
  std::string policy =
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src ";
  policy += platform::kBridgeSchemeEndpoint;
  policy += ' ';
  policy += platform::kBridgeHttpEndpoint;
  return policy;
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  // Empty text and leading zeros such as "01" are refused; "0" alone passes.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be consumed and fit in 64 bits: "1a" fails, and so does a number above the
  // maximum.
  return ec == std::errc() && end == text.data() + text.size();
}

// Dot-separated parts, each non-empty and made only of ASCII letters, digits and '-'; with the
// flag set, an all-digit part such as "01" is refused, while "01a" passes.
bool valid_identifiers(std::string_view text, bool numeric_no_leading_zero) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      bool alnum =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      if (c < '0' || c > '9') numeric = false;
    }
    if (numeric_no_leading_zero && numeric && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

platform::Permission permission(std::string identifier, std::vector<std::string> allow,
                                std::vector<std::string> deny) {
  return platform::Permission{std::move(identifier), std::move(allow), std::move(deny)};
}

}  // namespace

std::optional<platform::SemVer> parse_semver(std::string_view text) {
  platform::SemVer version;
  // Build metadata is cut first because it may contain '-': "1.2.3-rc.1+b-7" gives build "b-7",
  // then pre-release "rc.1".
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(version.pre, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    if (!parse_number(text.substr(0, dot), *fields[i])) return std::nullopt;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return version;
}

Result<platform::ResolvedAcl> resolve_grant() {
  // The one capability, `splash`: allow-connect for window "main", local pages only.
  auto main_pattern = platform::LabelPattern::compile("main");
  if (!main_pattern) return Failure{"invalid window label pattern"};
  platform::CommandGrant grant;
  grant.window_patterns.push_back(*main_pattern);
  grant.origin_kind.local = true;

  platform::ResolvedAcl acl;
  acl.ipc_allow_list["connect"].push_back(std::move(grant));
  acl.has_own_manifest = true;
  return acl;
}

Result<platform::Context> generated_context(const AssetTable& assets,
                                            const platform::BackendSupplies& supplies) {
  platform::Context context;

  platform::ShellConfig& config = context.config;
  config.product_name = "Tovik";
  config.version = "0.1.1";
  config.identifier = std::string(kIdentifier);
  config.content_security_policy = content_security_policy();
  config.capabilities = {"splash"};
  config.windows = {};
  config.page_bridge_global = true;
  config.freeze_prototype = false;
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/icon.png", "icons/icon.ico"};

  // The context keeps its own copy of the table; the asset server reads it per request.
  auto table = std::make_shared<const AssetTable>(assets);
  const std::string policy = config.content_security_policy;
  // The lambda holds the shared table and the policy by value, so it stays usable after this
  // function returns.
  context.serve_asset =
      [table, policy](std::string_view request_path) -> std::optional<platform::AssetResponse> {
    auto response = table->resolve_request(request_path);
    if (response) {
      // The policy follows the path actually served, so a request for "/" answered with
      // "/index.html" gets that page's hashes.
      response->content_security_policy =
          table->content_security_policy_for(response->table_path, policy);
    }
    return response;
  };

  // The window icon is the program's own icon image; without it windows simply have none.
  if (auto png = table->lookup("/tovik-icon.png"); png && supplies.decode_png) {
    context.window_icon = supplies.decode_png(*png);
  }

  // A version that does not parse makes the whole context fail.
  auto version = parse_semver(config.version);
  if (!version) return Failure{"invalid version " + config.version};
  context.package_info.name = config.product_name;
  context.package_info.version = *version;
  context.package_info.authors = "";
  context.package_info.description = "Desktop window around the Tovik Core page";
  context.package_info.package_name = "tovik-desktop";

  platform::PermissionManifest own;
  own.permissions.push_back(permission("allow-connect", {"connect"}, {}));
  own.permissions.push_back(permission("deny-connect", {}, {"connect"}));
  context.permission_manifests["__app-acl__"] = std::move(own);

  auto acl = resolve_grant();
  // The grant's failure reason is passed on unchanged.
  if (!acl.ok()) return Failure{acl.error()};
  context.ipc_allow_list = std::move(acl.value());

  context.page_scripts = supplies.page_scripts;
  return context;
}

}  // namespace tovik::config
