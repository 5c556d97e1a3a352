// The quick window: a small borderless window on the core page, shown under the pointer.

#include "quick_search/quick_window.hpp"

#include <cstdint>
#include <memory>

#include "quick_search/state.hpp"
#include "shell/core_page.hpp"

namespace tovik::quick_search {
namespace {

using platform::AppHandle;
using platform::WindowRef;

// The titles the page may give the native window; anything else is ignored.
constexpr std::string_view kAcceptedTitles[] = {
    "Quick Search",
    "\xEB\xB9\xA0\xEB\xA5\xB8 \xEA\xB2\x80\xEC\x83\x89",  // 빠른 검색
    "\xE5\xBF\xAB\xE9\x80\x9F\xE6\x90\x9C\xE7\xB4\xA2",   // 快速搜索
};

// Offset of a window within a monitor along one axis. The difference is read as a signed
// 32-bit number, so a window larger than the monitor starts before its edge.
std::int32_t offset(std::uint32_t monitor, std::uint32_t window, std::int32_t divisor) {
  const auto difference = static_cast<std::int32_t>(monitor - window);
  return difference / divisor;  // truncates toward zero
}

// Two's-complement addition without the undefined overflow of signed arithmetic.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

platform::PhysicalPosition quick_window_position(const platform::Monitor& monitor,
                                                 platform::PhysicalSize outer) {
  return platform::PhysicalPosition{
      wrapping_add(monitor.position.x, offset(monitor.size.width, outer.width, 2)),
      wrapping_add(monitor.position.y, offset(monitor.size.height, outer.height, 3)),
  };
}

void open_quick_window(const AppHandle& app, const shell::WindowHooks& hooks) {
  const std::uint16_t port = hooks.shell->CORE_PORT.load();
  if (port == 0) return;
  url::Url start = shell::core_page_url(port);
  if (std::shared_ptr<QuickSearch> quick = app->state<QuickSearch>())
    arm_focus_guard(quick->focus_guard);

  platform::WindowBuilder builder =
      shell::shell_window_builder(app, hooks, std::string(kQuickLabel), std::move(start));
  builder.initialization_script = std::string(kQuickInitScript);
  builder.title = std::string(kQuickTitle);
  builder.on_title_changed = on_quick_title_changed;
  builder.inner_size = platform::LogicalSize{680, 440};
  builder.resizable = false;
  builder.decorations = false;
  builder.skip_taskbar = true;
  builder.focused = true;
  builder.centered = true;

  Result<WindowRef> built = app->build_window(std::move(builder));
  if (!built || !built.value()) return;  // the next press tries again
  place_quick_window(app, built.value());
  (void)built.value()->set_focus();
}

void place_quick_window(const AppHandle& app, const WindowRef& window) {
  std::optional<platform::Monitor> monitor;
  if (Result<platform::CursorPosition> cursor = app->cursor_position()) {
    if (auto found = app->monitor_from_point(cursor.value().x, cursor.value().y)) {
      monitor = found.value();
    }
  }
  Result<platform::PhysicalSize> outer = window->outer_size();
  if (monitor && outer) {
    (void)window->set_position(quick_window_position(*monitor, outer.value()));
  } else {
    (void)window->center();
  }
}

void hide_quick_window(const AppHandle& app) {
  if (WindowRef quick = app->window(kQuickLabel)) (void)quick->hide();
}

void on_quick_title_changed(const WindowRef& window, const std::string& title) {
  for (std::string_view accepted : kAcceptedTitles) {
    if (title == accepted) {
      (void)window->set_title(title);
      return;
    }
  }
}

}  // namespace tovik::quick_search
