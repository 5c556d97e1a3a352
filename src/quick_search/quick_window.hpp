#pragma once
// The quick window: a small borderless window on the core page, shown under the pointer.

#include <string>
#include <string_view>

#include "shell/window_builder.hpp"
#include "tovik/app.hpp"

namespace tovik::quick_search {

inline constexpr std::string_view kQuickLabel = "quick";
inline constexpr std::string_view kQuickTitle = "Tovik Quick Search";
inline constexpr std::string_view kQuickInitScript = "window.__tovikQuick = true;";

// Creates the window on the core page, places it under the pointer and focuses it; does
// nothing while no core page is known. Arms the focus guard first.
void open_quick_window(const platform::AppHandle& app, const shell::WindowHooks& hooks);
// Moves the window onto the monitor under the pointer, or centres it when that monitor or
// the window's size is not known.
void place_quick_window(const platform::AppHandle& app, const platform::WindowRef& window);
void hide_quick_window(const platform::AppHandle& app);
// The document-title hook: the native title follows only the accepted page titles.
void on_quick_title_changed(const platform::WindowRef& window, const std::string& title);

// Where a window of the given outer size goes on a monitor: centred across, a third down.
platform::PhysicalPosition quick_window_position(const platform::Monitor& monitor,
                                                 platform::PhysicalSize outer);

}  // namespace tovik::quick_search
