// Toggling the quick window from the shortcut, and the focus guard at work.

#include "quick_search/shortcut_handler.hpp"

#include <string>
#include <utility>

#include "quick_search/quick_window.hpp"
#include "quick_search/state.hpp"
#include "tovik/threads.hpp"

namespace tovik::quick_search {

namespace {

using platform::AppHandle;
using platform::WindowRef;

// A query that fails counts as no.
bool answers_yes(Result<bool> answer) {
  return answer.ok() && answer.value();
}

}  // namespace

void on_quick_shortcut(const AppHandle& app, const shell::WindowHooks& hooks, const KeyChord& chord,
                       platform::ShortcutState state) {
  std::shared_ptr<QuickSearch> quick = app->state<QuickSearch>();
  bool is_registered = false;
  if (quick) {
    auto fields = quick->fields.lock();
    if (fields.broken()) return;
    is_registered = fields->registered && *fields->registered == chord;
  }
  // Releases arrive on a thread of the hot-key service: compare and go, nothing more.
  if (state != platform::ShortcutState::Pressed || !is_registered) return;

  if (WindowRef window = app->window(kQuickLabel)) {
    if (answers_yes(window->is_visible()) && answers_yes(window->is_focused())) {
      hide_quick_window(app);
      return;
    }
    arm_focus_guard(quick->focus_guard);
    place_quick_window(app, window);
    (void)window->show();
    (void)window->set_focus();
    (void)window->eval(std::string(kQuickShownHook));
    return;
  }

  if (hooks.shell->CORE_PORT.load() != 0) {
    open_quick_window(app, hooks);
    return;
  }
  // No core page yet: fetch a ticket off the main thread, then open from there.
  platform::spawn_detached([app, hooks] {
    open_quick_after_ticket(app, hooks.shell,
                            [hooks](const AppHandle& app) { open_quick_window(app, hooks); });
  });
}

void open_quick_after_ticket(AppHandle app, std::shared_ptr<shell::Shell> shell,
                             std::function<void(const AppHandle&)> open) {
  // The port lands in CORE_PORT; the token is not needed, since the quick window's page
  // gets one of its own when it loads.
  if (!shell::request_ticket(*shell)) return;
  (void)app->post([app, open = std::move(open)] { open(app); });
}

void on_run_event(const AppHandle& app, const platform::RunEvent& event) {
  using Kind = platform::RunEvent::Kind;
  if (event.kind == Kind::WindowDestroyed && event.label == "main") {
    if (WindowRef quick = app->window(kQuickLabel)) (void)quick->destroy();
    return;
  }
  if (event.kind != Kind::WindowFocused || event.label == kQuickLabel) return;

  std::shared_ptr<QuickSearch> quick = app->state<QuickSearch>();
  if (!quick || !spend_focus_guard(quick->focus_guard)) return;
  if (WindowRef window = app->window(kQuickLabel)) {
    if (answers_yes(window->is_visible())) (void)window->set_focus();
  }
}

}  // namespace tovik::quick_search
