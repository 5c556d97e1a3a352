#pragma once
// The quick-search state: the shortcut as the page sees it, and the focus guard. The
// setup hook registers it with the application; quick search finds it there.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/guarded.hpp"
#include "quick_search/focus_guard.hpp"
#include "tovik/key_chord.hpp"

namespace tovik::quick_search {

// The problem text when the hot-key service refuses a chord.
inline constexpr std::string_view kShortcutTaken =
    "Another app or your system already uses this shortcut. Choose another one.";

struct QuickFields {
  std::string keys;
  std::optional<std::string> problem;
  std::optional<KeyChord> registered;
  bool on = false;
};

struct QuickSearch {
  QuickSearch() = default;
  explicit QuickSearch(QuickFields initial) : fields(std::move(initial)) {}
  Guarded<QuickFields> fields;
  FocusGuard focus_guard;
};

}  // namespace tovik::quick_search
