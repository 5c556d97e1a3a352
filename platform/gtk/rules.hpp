#pragma once
// The backend's small decisions that need no display: which page addresses count as our
// own, which X keysym a key code names, and how start addresses become URIs. Kept apart
// from the GTK code so that they can be tested on their own.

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

// Turns a web view's load events into page loads. WebKit reports a load as finished also
// when it was abandoned before any document was committed (stopped while provisional, a
// redirect refused by the navigation hook, a response turned into a download). Such a load
// leaves the old document in place and is no page load at all. A finished load counts only
// when it committed a new document, and it carries that document's address.
class PageLoadTracker {
 public:
  enum class Event { Started, Redirected, Committed, Finished };
  struct PageLoad {
    PageLoadEvent::Kind kind;
    std::string address;
  };

  // `view_uri` is the web view's address at the time of the event. Returns the page load
  // to report, if any.
  std::optional<PageLoad> on_event(Event event, std::string_view view_uri);

  // The address of the document now shown; empty before the first commit.
  const std::string& committed_uri() const { return committed_uri_; }

 private:
  bool committed_this_load_ = false;
  std::string committed_uri_;
};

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

}  // namespace tovik::platform::gtk
