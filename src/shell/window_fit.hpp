#pragma once
// Fitting the main window into the work area of its monitor.

#include "tovik/app.hpp"

namespace tovik::shell {

struct WindowFit {
  platform::PhysicalSize inner;
  platform::PhysicalPosition position;  // of the outer top-left corner
};

WindowFit fit_to_work_area(platform::PhysicalSize work, platform::PhysicalPosition work_origin,
                           platform::PhysicalSize outer, platform::PhysicalSize inner);

}  // namespace tovik::shell
