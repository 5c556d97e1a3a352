#include "rules.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// Last: X.h defines macros (None) that other headers use as names.
#include <X11/X.h>
#include <X11/keysym.h>

namespace tovik::platform::gtk {
namespace {

struct OriginCase {
  const char* address;
  bool local;
};

TEST(GtkRules, OnlyOurSchemeOnLocalhostIsLocal) {
  const OriginCase cases[] = {
      {"tovik://localhost/index.html", true}, {"tovik://localhost/", true},
      {"tovik://localhost:8080/x", true},     {"tovik://localhost/a/b?q=1#f", true},
      {"tovik://LOCALHOST/", false},          {"tovik://localhost.evil.example/", false},
      {"tovik://evil.example/", false},       {"tovik:localhost", false},
      {"tovikx://localhost/", false},         {"http://localhost/", false},
      {"http://tovik.localhost/", false},     {"http://127.0.0.1:5123/desktop", false},
      {"https://example.com/", false},
  };
  for (const auto& c : cases) {
    auto address = url::parse(c.address);
    ASSERT_TRUE(address) << c.address;
    EXPECT_EQ(is_local_origin(*address), c.local) << c.address;
  }
}

TEST(GtkRules, KeyCodesMapToKeysyms) {
  const std::pair<const char*, std::uint32_t> known[] = {
      {"KeyA", XK_a},        {"KeyP", XK_p},  {"KeyZ", XK_z},      {"Digit0", XK_0},
      {"Digit9", XK_9},      {"F1", XK_F1},   {"F12", XK_F12},     {"F24", XK_F24},
      {"Space", XK_space},   {"Tab", XK_Tab}, {"Comma", XK_comma}, {"Escape", XK_Escape},
      {"Delete", XK_Delete},
  };
  for (const auto& [code, sym] : known) EXPECT_EQ(keysym_for_code(code), sym) << code;

  const char* unknown[] = {"",    "Key", "Keya", "KeyAB", "Digit", "Digit10",   "F0",
                           "F25", "F01", "F1 ",  "f1",    "space", "Backquote", "Enter"};
  for (const char* code : unknown) EXPECT_EQ(keysym_for_code(code), std::nullopt) << code;
}

TEST(GtkRules, StartAddresses) {
  EXPECT_EQ(start_uri(AppPage{"index.html"}), "tovik://localhost/index.html");
  EXPECT_EQ(start_uri(AppPage{"/index.html"}), "tovik://localhost/index.html");
  EXPECT_EQ(start_uri(AppPage{""}), "tovik://localhost/");
  EXPECT_EQ(start_uri(*url::parse("http://127.0.0.1:5000/desktop?t=1")),
            "http://127.0.0.1:5000/desktop?t=1");
}

TEST(GtkRules, ModifierMasks) {
  EXPECT_EQ(x_modifier_mask(0), 0u);
  EXPECT_EQ(x_modifier_mask(kAlt), unsigned{Mod1Mask});
  EXPECT_EQ(x_modifier_mask(kSuper), unsigned{Mod4Mask});
  EXPECT_EQ(x_modifier_mask(kControl | kShift), unsigned{ControlMask | ShiftMask});
  // Lock keys and buttons do not change which chord a key event is.
  EXPECT_EQ(chord_state(ControlMask | Mod1Mask | LockMask | Mod2Mask | Button1Mask),
            unsigned{ControlMask | Mod1Mask});
  for (unsigned variant : kIgnoredModifierVariants) {
    EXPECT_EQ(chord_state(x_modifier_mask(kControl | kAlt) | variant),
              x_modifier_mask(kControl | kAlt));
  }
}

TEST(GtkRules, ServesOnlyTheCustomSchemeAndCountsOnlyItAsLocal) {
  EXPECT_TRUE(kServedAssetOrigins.scheme);
  EXPECT_FALSE(kServedAssetOrigins.http);
  EXPECT_TRUE(is_local_origin(*url::parse("tovik://localhost/index.html")));
  EXPECT_FALSE(is_local_origin(*url::parse("http://tovik.localhost/index.html")));
}

}  // namespace
}  // namespace tovik::platform::gtk
