/*
 * Checks the GTK backend's pure rules against tables of inputs and expected answers. The rules
 * cover which parsed addresses count as the local origin, which key codes map to X keysyms, and
 * which asset requests get a path and which it is. They also cover how start addresses are formed,
 * how modifier flags map to X state masks and are read back from a key event's state, how a window
 * is centred in a monitor's work area, and which points a monitor holds. Each table is walked in a
 * loop, and every expectation streams its input, so a failure names the case that broke.
 */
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

// One address as text, and whether is_local_origin should accept it once parsed.
struct OriginCase {
  const char* address;
  bool local;
};

TEST(GtkRules, OnlyOurSchemeOnLocalhostIsLocal) {
  // The expected rule: only the exact lowercase host localhost under the tovik scheme passes, with
  // any port, path, query or fragment. An upper-case host, a look-alike host, a missing authority,
  // a longer scheme name and http to loopback are all refused.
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
    // Every address here must parse, so a false result below is the rule's own answer and never a
    // parse failure.
    ASSERT_TRUE(address) << c.address;
    EXPECT_EQ(is_local_origin(*address), c.local) << c.address;
  }
}

TEST(GtkRules, KeyCodesMapToKeysyms) {
  // Each range by both its ends.
  const std::pair<const char*, std::uint32_t> known[] = {
      {"KeyA", XK_a},        {"KeyP", XK_p},  {"KeyZ", XK_z},      {"Digit0", XK_0},
      {"Digit9", XK_9},      {"F1", XK_F1},   {"F12", XK_F12},     {"F24", XK_F24},
      {"Space", XK_space},   {"Tab", XK_Tab}, {"Comma", XK_comma}, {"Escape", XK_Escape},
      {"Delete", XK_Delete},
  };
  // Letters map to the lowercase keysym, e.g. KeyA to XK_a, and digits and function keys map by
  // their number.
  for (const auto& [code, sym] : known) EXPECT_EQ(keysym_for_code(code), sym) << code;

  // "Key@" and "Key[", "Digit/" and "Digit:" are the characters just outside each range.
  const char* unknown[] = {"",      "Key",    "Keya",   "Key@",    "Key[",      "KeyAB",
                           "Digit", "Digit/", "Digit:", "Digit10", "F0",        "F25",
                           "F01",   "F1 ",    "f1",     "space",   "Backquote", "Enter"};
  // Each of these gives nullopt: lowercase or spaced names, leading zeros such as F01, numbers
  // past the range such as F25 or Digit10, and names the mapping does not cover, such as Backquote
  // and Enter.
  for (const char* code : unknown) EXPECT_EQ(keysym_for_code(code), std::nullopt) << code;
}

// A request URI and the path the asset server should serve for it, or nullopt when it must not
// answer at all.
struct AssetRequestCase {
  const char* uri;
  std::optional<std::string> path;
};

TEST(GtkRules, TheAssetServerAnswersOnlyForItsOwnHost) {
  // Query and fragment are dropped from the path, so splash.js?v=1#top gives /splash.js, while
  // percent escapes are left as sent. Any other host, an empty host, a URI without an authority
  // and text that is no URI all give nullopt.
  const AssetRequestCase cases[] = {
      {"tovik://localhost/index.html", "/index.html"},
      {"tovik://localhost/", "/"},
      {"tovik://localhost/splash.js?v=1#top", "/splash.js"},
      {"tovik://localhost/a%20b.html", "/a%20b.html"},
      {"tovik://other/index.html", std::nullopt},
      {"tovik://localhost.other/index.html", std::nullopt},
      {"tovik://LOCALHOST/index.html", std::nullopt},
      {"tovik:///index.html", std::nullopt},
      {"tovik:index.html", std::nullopt},
      {"http://localhost/index.html", std::nullopt},
      {"http://tovik.localhost/index.html", std::nullopt},
      {"not a uri", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_request_path(c.uri), c.path) << c.uri;
}

TEST(GtkRules, StartAddresses) {
  EXPECT_EQ(start_uri(AppPage{"index.html"}), "tovik://localhost/index.html");
  EXPECT_EQ(start_uri(AppPage{"/index.html"}), "tovik://localhost/index.html");
  EXPECT_EQ(start_uri(AppPage{""}), "tovik://localhost/");
  EXPECT_EQ(start_uri(*url::parse("http://127.0.0.1:5000/desktop?t=1")),
            "http://127.0.0.1:5000/desktop?t=1");
}

// x_modifier_mask maps each portable modifier flag to its X bit (Alt to Mod1, Super to Mod4) and
// ORs combined flags together; chord_state filters an event's state down to those bits.
TEST(GtkRules, ModifierMasks) {
  EXPECT_EQ(x_modifier_mask(0), 0u);
  EXPECT_EQ(x_modifier_mask(kAlt), unsigned{Mod1Mask});
  EXPECT_EQ(x_modifier_mask(kSuper), unsigned{Mod4Mask});
  EXPECT_EQ(x_modifier_mask(kControl), unsigned{ControlMask});
  EXPECT_EQ(x_modifier_mask(kShift), unsigned{ShiftMask});
  EXPECT_EQ(x_modifier_mask(kControl | kShift), unsigned{ControlMask | ShiftMask});
  // Lock keys and buttons do not change which chord a key event is.
  EXPECT_EQ(chord_state(ControlMask | Mod1Mask | LockMask | Mod2Mask | Button1Mask),
            unsigned{ControlMask | Mod1Mask});
  // Adding any of the ignored variants to a chord's mask must leave chord_state's answer equal to
  // the bare mask.
  for (unsigned variant : kIgnoredModifierVariants) {
    EXPECT_EQ(chord_state(x_modifier_mask(kControl | kAlt) | variant),
              x_modifier_mask(kControl | kAlt));
  }
}

// One X state bit, a label for failure messages, and whether chord_state keeps it.
struct StateBitCase {
  const char* name;
  unsigned bit;
  bool kept;
};

// Which bits of a key event's state make the chord: the four modifiers a chord can hold
// (Super is Mod4), and nothing else: the lock keys, the other modifier slots, the mouse
// buttons and the keyboard group never change which chord a press is.
TEST(GtkRules, EachStateBitIsKeptOrDroppedFromAPressedChord) {
  // Bits 13 and 14 are the keyboard group field of an X event state. Mod5 is dropped as well, so
  // only Shift, Control, Mod1 and Mod4 survive.
  const StateBitCase cases[] = {
      {"Shift", ShiftMask, true},
      {"Lock (Caps Lock)", LockMask, false},
      {"Control", ControlMask, true},
      {"Mod1 (Alt)", Mod1Mask, true},
      {"Mod2 (Num Lock)", Mod2Mask, false},
      {"Mod3", Mod3Mask, false},
      {"Mod4 (Super)", Mod4Mask, true},
      {"Mod5 (AltGr)", Mod5Mask, false},
      {"Button1", Button1Mask, false},
      {"Button2", Button2Mask, false},
      {"Button3", Button3Mask, false},
      {"Button4", Button4Mask, false},
      {"Button5", Button5Mask, false},
      {"keyboard group 1", 1u << 13, false},
      {"keyboard group 2", 1u << 14, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chord_state(c.bit), c.kept ? c.bit : 0u) << c.name;
    // Alone and beside other modifiers alike.
    EXPECT_EQ(chord_state(c.bit | ControlMask | Mod1Mask),
              (c.kept ? c.bit : 0u) | ControlMask | Mod1Mask)
        << c.name;
  }
  // Every chord's own mask reads back from a press of it, whichever lock keys are on.
  for (unsigned modifiers = 0; modifiers <= (kAlt | kControl | kShift | kSuper); ++modifiers) {
    // The loop runs every value up to the union of the four flags, so every combination of them is
    // checked against every ignored variant.
    const unsigned mask = x_modifier_mask(static_cast<std::uint8_t>(modifiers));
    for (unsigned variant : kIgnoredModifierVariants) {
      EXPECT_EQ(chord_state(mask | variant), mask) << modifiers << " with " << variant;
    }
  }
}

// A work area, a window's outer size and the top-left corner the window should be given.
struct CentreCase {
  const char* name;
  PhysicalPosition work_position;
  PhysicalSize work_size;
  PhysicalSize outer;
  PhysicalPosition centred;
};

TEST(GtkRules, CentresInTheWorkArea) {
  // Each corner is the work position plus half the spare space. For example, 1920 + (1920 - 680) /
  // 2 = 2540 and 30 + (1050 - 440) / 2 = 335. With 1001 px the spare 601 px splits as 300 before
  // the window and 301 after. A window larger than the area gets negative offsets, and negative
  // work positions carry straight through: -1280 + 440 = -840.
  const CentreCase cases[] = {
      {"400 px on 1000 px at 0", {0, 0}, {1000, 800}, {400, 300}, {300, 250}},
      {"a panel above and a monitor to the left",
       {1920, 30},
       {1920, 1050},
       {680, 440},
       {2540, 335}},
      {"an odd pixel left over goes after the window", {0, 0}, {1001, 801}, {400, 300}, {300, 250}},
      {"the same size as the work area", {10, 20}, {1000, 800}, {1000, 800}, {10, 20}},
      {"larger than the work area starts before it", {0, 0}, {1000, 800}, {1200, 900}, {-100, -50}},
      {"a monitor left of and above the primary",
       {-1280, -1024},
       {1280, 1024},
       {400, 300},
       {-840, -662}},
  };
  for (const auto& c : cases) {
    Monitor m;
    m.work_position = c.work_position;
    m.work_size = c.work_size;
    // The monitor's whole rectangle plays no part.
    m.position = {5000, 5000};
    m.size = {1, 1};
    const PhysicalPosition at = centred_in_work_area(m, c.outer);
    EXPECT_EQ(at.x, c.centred.x) << c.name;
    EXPECT_EQ(at.y, c.centred.y) << c.name;
  }
}

// A point in physical pixels and whether the monitor should hold it.
struct PointCase {
  double x, y;
  bool held;
};

TEST(GtkRules, AMonitorHoldsItsLeftAndTopEdgesButNotItsRightAndBottom) {
  Monitor m;
  m.position = {100, 200};
  m.size = {1920, 1080};
  // Work area smaller than the monitor: the point is measured against the whole monitor.
  m.work_position = {100, 230};
  m.work_size = {1920, 1050};
  // The monitor holds the half-open ranges x in [100, 2020) and y in [200, 1280). So 2019.5 is
  // held and 2020 is not, and y 215 is held although it lies above the work area's top at 230.
  const PointCase cases[] = {
      {100, 200, true},    {2019, 1279, true},  {2019.5, 1279.5, true}, {1000, 215, true},
      {99.5, 500, false},  {2020, 500, false},  {1000, 199.5, false},   {1000, 1280, false},
      {2020, 1280, false}, {-100, -200, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitor_holds_point(m, c.x, c.y), c.held) << c.x << "," << c.y;
  }
}

// The backend serves assets only under the custom scheme, and is_local_origin agrees: the http
// form under a tovik.localhost host counts as foreign.
TEST(GtkRules, ServesOnlyTheCustomSchemeAndCountsOnlyItAsLocal) {
  EXPECT_TRUE(kServedAssetOrigins.scheme);
  EXPECT_FALSE(kServedAssetOrigins.http);
  EXPECT_TRUE(is_local_origin(*url::parse("tovik://localhost/index.html")));
  EXPECT_FALSE(is_local_origin(*url::parse("http://tovik.localhost/index.html")));
}

}  // namespace
}  // namespace tovik::platform::gtk
