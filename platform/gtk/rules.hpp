#pragma once
// The backend's small decisions that need no display: which page addresses count as our
// own, which requests the asset server answers, which X keysym a key code names, how start
// addresses become URIs, which X modifier masks a chord grabs and where a window or a
// point lies on a monitor. Kept apart from the GTK code so that they can be tested on
// their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tovik/app.hpp"
#include "tovik/asset_origin.hpp"
#include "tovik/url.hpp"

namespace tovik::platform::gtk {

// The asset origins this backend serves: only the custom scheme. The http form is served
// by nothing here; under that name a page would come from whatever listens on loopback.
inline constexpr AssetOrigins kServedAssetOrigins{.scheme = true, .http = false};

// Whether a calling page lies on the origin that this backend itself serves.
bool is_local_origin(const url::Url& address);

// The path that the asset server looks up for a request URI; nullopt when the URI is not
// on our own origin: another host of our scheme is served nothing.
std::optional<std::string> asset_request_path(std::string_view uri);

// The X keysym for a key code name ("KeyA", "Digit7", "F12", "Space", ...); nullopt when
// the name is not one we know.
std::optional<std::uint32_t> keysym_for_code(std::string_view code);

// The URI that a new window first loads.
std::string start_uri(const StartAddress& start);

// The four modifier variants that a grab must cover so that Caps Lock and Num Lock do not
// hide the chord: none, Lock, Num Lock (Mod2) and both.
inline constexpr unsigned kLockMask = 1u << 1;     // X LockMask
inline constexpr unsigned kNumLockMask = 1u << 4;  // X Mod2Mask
inline constexpr unsigned kIgnoredModifierVariants[4] = {0, kLockMask, kNumLockMask,
                                                         kLockMask | kNumLockMask};
// The X modifier mask of a chord's modifier set (Alt = Mod1, Super = Mod4).
unsigned x_modifier_mask(std::uint8_t modifiers);
// The chord-relevant part of an X event's state field.
unsigned chord_state(unsigned x_state);

// Where a window of that outer size sits when it is centred in the monitor's work area.
PhysicalPosition centred_in_work_area(const Monitor& monitor, PhysicalSize outer);

// Whether the point lies in the monitor's rectangle: its left and top edges belong to it,
// its right and bottom edges to the next monitor.
bool monitor_holds_point(const Monitor& monitor, double x, double y);

}  // namespace tovik::platform::gtk
