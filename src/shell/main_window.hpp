#pragma once
// The main window: built hidden on the splash page, fitted into the work area of its
// monitor, centred there and shown. The shell's part of the setup hook.

#include "shell/window_builder.hpp"
#include "tovik/app.hpp"
#include "tovik/result.hpp"

namespace tovik::shell {

struct WindowFit {
  platform::PhysicalSize inner;
  platform::PhysicalPosition position;  // of the outer top-left corner
};

// Caps the outer size at the work area, keeps the frame's share, and centres the capped
// outer size in the work area.
WindowFit fit_to_work_area(platform::PhysicalSize work, platform::PhysicalPosition work_origin,
                           platform::PhysicalSize outer, platform::PhysicalSize inner);

// Fails only when the window cannot be built or shown, with the window service's error.
Status open_main_window(const platform::AppHandle& app, const WindowHooks& hooks);

}  // namespace tovik::shell
