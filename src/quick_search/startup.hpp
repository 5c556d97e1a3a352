#pragma once
// Quick search's part of the setup hook: the saved setting applied, and the state
// registered with the application.

#include "quick_search/state.hpp"
#include "tovik/app.hpp"

namespace tovik::quick_search {

// Loads the setting; when it is on, validates its shortcut and registers the chord. The
// result is the initial state; nothing is written back.
QuickFields apply_quick_settings_at_startup(const platform::AppHandle& app);

// Applies the setting and registers QuickSearch. Nothing here fails the setup.
void start_quick_search(const platform::AppHandle& app);

}  // namespace tovik::quick_search
