#pragma once
// Presses of the registered shortcut toggle the quick window; the focus guard keeps a
// freshly shown quick window in front when another of our windows grabs the focus.

#include <functional>
#include <memory>
#include <string_view>

#include "shell/core_link.hpp"
#include "shell/window_builder.hpp"
#include "tovik/app.hpp"
#include "tovik/key_chord.hpp"

namespace tovik::quick_search {

// Called in the quick window each time a press shows it again.
inline constexpr std::string_view kQuickShownHook =
    "window.__tovikQuickSearch && window.__tovikQuickSearch()";

// The hot-key service's handler: presses on the main thread, releases on a thread of the
// service, where it only compares and returns.
void on_quick_shortcut(const platform::AppHandle& app, const shell::WindowHooks& hooks,
                       const KeyChord& chord, platform::ShortcutState state);

// The body of the thread that fetches a first ticket while no core page is known, then
// posts `open` to the main thread. The ticket's token is not kept.
void open_quick_after_ticket(platform::AppHandle app, std::shared_ptr<shell::Shell> shell,
                             std::function<void(const platform::AppHandle&)> open);

// The application's run callback: the quick window goes with the main window, and the
// focus guard acts on the focus gains of the other windows.
void on_run_event(const platform::AppHandle& app, const platform::RunEvent& event);

}  // namespace tovik::quick_search
