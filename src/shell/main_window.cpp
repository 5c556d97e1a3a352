// The main window on the splash page, fitted to the work area of its monitor.

#include "shell/main_window.hpp"

#include <algorithm>
#include <cstdint>

namespace tovik::shell {

WindowFit fit_to_work_area(platform::PhysicalSize work, platform::PhysicalPosition work_origin,
                           platform::PhysicalSize outer, platform::PhysicalSize inner) {
  // Per axis, unsigned 32-bit: cap the outer size at the work area, keep the frame's
  // share, and centre the capped outer size. The sum wraps as two's complement.
  auto axis = [](std::uint32_t w, std::int32_t p, std::uint32_t o, std::uint32_t i,
                 std::uint32_t& size, std::int32_t& pos) {
    const std::uint32_t c = std::min(o, w);
    const std::uint32_t f = o > i ? o - i : 0;
    size = c > f ? c - f : 0;
    pos = static_cast<std::int32_t>(static_cast<std::uint32_t>(p) + (w - c) / 2);
  };
  WindowFit fit;
  axis(work.width, work_origin.x, outer.width, inner.width, fit.inner.width, fit.position.x);
  axis(work.height, work_origin.y, outer.height, inner.height, fit.inner.height, fit.position.y);
  return fit;
}

Status open_main_window(const platform::AppHandle& app, const WindowHooks& hooks) {
  const bool dev_build = dev_build_flag();
  platform::WindowBuilder builder =
      shell_window_builder(app, hooks, "main", platform::AppPage{"index.html"});
  builder.title = dev_build ? "Tovik (DEV)" : "Tovik";
  builder.inner_size = platform::LogicalSize{1320, 840};
  builder.min_inner_size = platform::LogicalSize{960, 600};
  builder.visible = false;

  Result<platform::WindowRef> built = app->build_window(std::move(builder));
  if (!built.ok()) return Failure(built.error());
  platform::WindowRef window = built.value();

  // All three questions are asked, whatever the earlier answers.
  auto monitor = window->current_monitor();
  auto outer = window->outer_size();
  auto inner = window->inner_size();
  if (monitor.ok() && monitor.value().has_value() && outer.ok() && inner.ok()) {
    const platform::Monitor& m = *monitor.value();
    WindowFit fit = fit_to_work_area(m.work_size, m.work_position, outer.value(), inner.value());
    (void)window->set_inner_size(fit.inner);
    (void)window->set_position(fit.position);
  }

  return window->show();
}

}  // namespace tovik::shell
