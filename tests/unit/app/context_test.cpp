// The compile-time context and the command grant it carries.

#include "tovik/config/generated_context.hpp"

#include <gtest/gtest.h>

#include "tovik/asset_origin.hpp"

namespace tovik::config {
namespace {

using platform::CallOrigin;

// What a backend supplies, as a test double: the context only carries what it gives.
platform::BackendSupplies test_supplies() {
  // Supplies hold only what the context is expected to pass through unchanged: one page script and
  // a PNG decoder.
  platform::BackendSupplies supplies;
  supplies.page_scripts = {"/* test bridge */"};
  // Accepts any input of at least 8 bytes with "PNG" at offsets 1 to 3, and returns a 1x1 image
  // whose four channel bytes are all 0xff. Anything shorter or without that marker yields nullopt.
  supplies.decode_png = [](std::string_view png) -> std::optional<RgbaImage> {
    // Enough to see that the context hands over the icon bytes it found.
    if (png.size() < 8 || png.substr(1, 3) != "PNG") return std::nullopt;
    return RgbaImage{std::vector<std::uint8_t>(4, 0xff), 1, 1};
  };
  return supplies;
}

TEST(Context, CarriesTheShellsIdentityAndPolicy) {
  // Builds the context from the built-in assets. If building fails, the test stops and prints the
  // builder's error text.
  auto built = generated_context(builtin_assets(), test_supplies());
  ASSERT_TRUE(built.ok()) << built.error();
  const platform::Context& c = built.value();
  EXPECT_EQ(c.package_info.name, "Tovik");
  EXPECT_EQ(c.package_info.version.major, 0u);
  EXPECT_EQ(c.package_info.version.minor, 1u);
  EXPECT_EQ(c.package_info.version.patch, 1u);
  EXPECT_TRUE(c.package_info.version.pre.empty() && c.package_info.version.build.empty());
  // Authors is an empty string, not a missing value.
  EXPECT_EQ(c.package_info.authors, "");
  EXPECT_EQ(c.package_info.package_name, "tovik-desktop");
  EXPECT_EQ(c.config.content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
            "connect-src ipc: http://ipc.localhost");
  EXPECT_EQ(c.config.capabilities, std::vector<std::string>{"splash"});
  EXPECT_TRUE(c.config.windows.empty());
  EXPECT_FALSE(c.config.freeze_prototype);
  EXPECT_TRUE(c.config.page_bridge_global);
  EXPECT_EQ(c.page_scripts, std::vector<std::string>{"/* test bridge */"});
  // An icon is present only if the test decoder returned an image, so the built-in icon bytes must
  // pass its PNG marker check.
  EXPECT_TRUE(c.window_icon.has_value());
  // The app's own manifest is filed under "__app-acl__" and holds exactly two permissions.
  ASSERT_EQ(c.permission_manifests.count("__app-acl__"), 1u);
  EXPECT_EQ(c.permission_manifests.at("__app-acl__").permissions.size(), 2u);
}

TEST(Context, ServesTheSplashPageWithItsScriptHash) {
  auto built = generated_context(builtin_assets(), test_supplies());
  ASSERT_TRUE(built.ok());
  // The root path is served from the "/index.html" table entry, and its policy must carry both the
  // splash script's hash and the connect-src rule.
  auto page = built.value().serve_asset("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->table_path, "/index.html");
  ASSERT_TRUE(page->content_security_policy);
  EXPECT_NE(page->content_security_policy->find(std::string(splash_script_hash)),
            std::string::npos);
  EXPECT_NE(page->content_security_policy->find("connect-src ipc: http://ipc.localhost"),
            std::string::npos);
  auto css = built.value().serve_asset("/splash.css");
  ASSERT_TRUE(css);
  // The stylesheet is served with no policy at all, unlike the page.
  EXPECT_FALSE(css->content_security_policy);
}

TEST(SemVer, ReadsOnlyValidVersions) {
  auto v = parse_semver("1.22.333-rc.1+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 22u);
  EXPECT_EQ(v->patch, 333u);
  EXPECT_EQ(v->pre, "rc.1");
  EXPECT_EQ(v->build, "build.5");
  // Identifiers take the letters and digits at both ends of their ranges and the hyphen.
  auto ends = parse_semver("1.2.3-az.AZ.90-x+09.az.AZ");
  ASSERT_TRUE(ends);
  EXPECT_EQ(ends->pre, "az.AZ.90-x");
  EXPECT_EQ(ends->build, "09.az.AZ");
  // Numeric parts reject leading zeros, so "01.2.3" and "1.2.3-01" fail, while the build part "09"
  // above is accepted. The last group uses the ASCII neighbours of the allowed ranges: "/" and ":"
  // around digits, "@" and "[" around upper case, "`" and "{" around lower case.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01",
                          "1.2.3-09", "1..3", "-1.2.3", "1.2.3+",
                          // the characters just outside those ranges
                          "1.2.3-a/b", "1.2.3-a:b", "1.2.3-a@b", "1.2.3-a[b", "1.2.3-a`b",
                          "1.2.3-a{b", "1.2.3+a:b"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

struct CallCase {
  const char* command;
  const char* window;
  bool local;
  const char* address;
  bool admitted;
};

TEST(Grant, AdmitsConnectOnlyFromTheMainWindowsOwnPages) {
  auto acl = resolve_grant();
  ASSERT_TRUE(acl.ok());
  const CallCase cases[] = {
      {"connect", "main", true, "tovik://localhost/index.html", true},
      // The core page in the main window is remote.
      {"connect", "main", false, "http://127.0.0.1:8080/desktop", false},
      {"connect", "quick", true, "tovik://localhost/index.html", false},
      {"connect", "Main", true, "tovik://localhost/index.html", false},
      {"connect", "main2", true, "tovik://localhost/index.html", false},
      {"connect", "mai", true, "tovik://localhost/index.html", false},
      {"Connect", "main", true, "tovik://localhost/index.html", false},
      {"no_such_command", "main", true, "tovik://localhost/index.html", false},
      {"plugin:global-shortcut|register", "main", true, "tovik://localhost/", false},
  };
  for (const auto& c : cases) {
    // The window label is passed as both the window and the web view label. The case table
    // therefore tests only the label and the origin.
    auto decided = platform::decide_call(acl.value(), c.command, c.window, c.window,
                                         CallOrigin{c.local, c.address});
    EXPECT_EQ(decided.has_value(), c.admitted) << c.command << " from " << c.window;
  }
  // The shell's own grant denies nothing explicitly; each refusal above comes from no allow entry
  // matching.
  EXPECT_TRUE(acl.value().ipc_deny_list.empty());
  EXPECT_TRUE(acl.value().has_own_manifest);
  // The refusal text puts the command name between fixed words.
  EXPECT_EQ(platform::refusal_text("connect"), "Command connect not allowed by ACL");
}

}  // namespace
}  // namespace tovik::config
