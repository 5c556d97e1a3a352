#pragma once
// The quick-search requests that the core page makes by navigating to a shell route. The
// navigation guard makes them; whoever the guard is given carries them out.

#include <functional>
#include <string>
#include <variant>

#include "tovik/app.hpp"

namespace tovik::shell {

struct Hide {};
struct State {};
struct Off {};
// Switches quick search on with a new shortcut text of at most 64 characters.
struct Set {
  std::string keys;
};
using QuickAction = std::variant<Hide, State, Off, Set>;

// Carries out one action on the main thread.
using QuickActionHook = std::function<void(const platform::AppHandle&, QuickAction)>;

}  // namespace tovik::shell
