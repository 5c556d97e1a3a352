/*
 * Answers the GTK backend's display-free questions as plain functions over strings, URLs, modifier
 * bits and monitor rectangles. asset_request_path builds on is_local_origin: a URI is parsed,
 * checked against the custom scheme and its host, and only then gives up its path. keysym_for_code
 * uses number_after to read function-key numbers. The modifier helpers translate between the
 * shell's modifier bits and X masks, and the static asserts tie the header's constants to the
 * served origins and to X's own masks.
 */
#include "rules.hpp"

#include <charconv>

#include "tovik/asset_origin.hpp"

// Last: X.h defines macros (None) that other headers use as names.
#include <X11/X.h>
#include <X11/keysym.h>

namespace tovik::platform::gtk {

static_assert(kServedAssetOrigins == AssetOrigins{.scheme = true, .http = false},
              "the grant's local origin must be exactly the origins this backend serves");

bool is_local_origin(const url::Url& address) {
  // Only the custom scheme counts. Nothing in this backend serves the http form of our
  // origin: a page at http://tovik.localhost comes from whatever server the name
  // resolves to, so treating it as ours would hand the grant to a stranger.
  return address.scheme == kAssetScheme && address.host_kind == url::HostKind::Opaque &&
         address.host == kAssetSchemeHost;
}

std::optional<std::string> asset_request_path(std::string_view uri) {
  std::optional<url::Url> address = url::parse(uri);
  if (!address || !is_local_origin(*address)) return std::nullopt;
  return address->pathname();
}

namespace {

// Takes one or two digits with no leading zero: "F1" gives 1 and "F12" gives 12, while "F", "F01",
// "F123" and "F1x" give nullopt.
std::optional<unsigned> number_after(std::string_view code, std::string_view prefix) {
  if (!code.starts_with(prefix)) return std::nullopt;
  std::string_view digits = code.substr(prefix.size());
  if (digits.empty() || digits.size() > 2 || digits.front() == '0') return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> keysym_for_code(std::string_view code) {
  // X numbers the keysyms for a to z, 0 to 9 and F1 to F24 consecutively, so "KeyC" gives XK_a +
  // 2, which is XK_c.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return XK_a + (code[3] - 'A');
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return XK_0 + (code[5] - '0');
  }
  // "F24" gives XK_F1 + 23; "F0" and "F25" read as numbers but fall outside the range.
  if (auto n = number_after(code, "F"); n && *n >= 1 && *n <= 24) return XK_F1 + (*n - 1);
  if (code == "Space") return XK_space;
  if (code == "Tab") return XK_Tab;
  if (code == "Comma") return XK_comma;
  if (code == "Escape") return XK_Escape;
  if (code == "Delete") return XK_Delete;
  return std::nullopt;
}

std::string start_uri(const StartAddress& start) {
  if (const auto* page = std::get_if<AppPage>(&start)) {
    std::string_view path = page->path;
    // So "/index.html" and "index.html" give the same URI, with one slash after the host.
    if (path.starts_with('/')) path.remove_prefix(1);
    return std::string(kAssetScheme) + "://" + std::string(kAssetSchemeHost) + "/" +
           std::string(path);
  }
  return std::get<url::Url>(start).href();
}

unsigned x_modifier_mask(std::uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & kAlt) mask |= Mod1Mask;
  if (modifiers & kControl) mask |= ControlMask;
  if (modifiers & kShift) mask |= ShiftMask;
  if (modifiers & kSuper) mask |= Mod4Mask;
  return mask;
}

// Caps Lock (Lock) and Num Lock (Mod2) are dropped, so a press with either on still equals
// x_modifier_mask of the chord.
unsigned chord_state(unsigned x_state) {
  return x_state & (Mod1Mask | ControlMask | ShiftMask | Mod4Mask);
}

PhysicalPosition centred_in_work_area(const Monitor& monitor, PhysicalSize outer) {
  // Signed: a window larger than the work area starts before its edge.
  const std::int64_t x =
      monitor.work_position.x + (std::int64_t{monitor.work_size.width} - outer.width) / 2;
  // A 1000-wide work area at x 0 puts a 400-wide window at 300 and a 1200-wide one at -100.
  const std::int64_t y =
      monitor.work_position.y + (std::int64_t{monitor.work_size.height} - outer.height) / 2;
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

bool monitor_holds_point(const Monitor& monitor, double x, double y) {
  const double left = monitor.position.x;
  const double top = monitor.position.y;
  return x >= left && x < left + monitor.size.width && y >= top && y < top + monitor.size.height;
}

// The header writes these masks as literals without X's headers; this keeps them equal to X's.
static_assert(kLockMask == LockMask && kNumLockMask == Mod2Mask);

}  // namespace tovik::platform::gtk
