// Presses of the registered shortcut toggle the quick window; the focus guard keeps a
// freshly shown quick window in front when another of our windows grabs the focus.

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "quick_search/quick_search.hpp"
#include "shell/shell.hpp"

namespace tovik::quick_search {

Guarded<std::optional<Clock::time_point>> FOCUS_GUARD;

namespace {

using platform::AppHandle;
using platform::WindowRef;

Clock::time_point steady_now() {
  return Clock::now();
}

std::atomic<Clock::time_point (*)()> g_now{&steady_now};

Clock::time_point now() {
  return g_now.load()();
}

// A query that fails counts as no.
bool answers_yes(Result<bool> answer) {
  return answer.ok() && answer.value();
}

}  // namespace

void set_focus_guard_clock_for_tests(Clock::time_point (*clock)()) {
  g_now.store(clock ? clock : &steady_now);
}

void arm_focus_guard() {
  auto deadline = FOCUS_GUARD.lock();
  if (deadline.broken()) return;
  *deadline = now() + kFocusGuardSpan;
}

void on_quick_shortcut(const AppHandle& app, const KeyChord& chord, platform::ShortcutState state) {
  bool is_registered = false;
  if (std::shared_ptr<QuickSearch> quick = app->state<QuickSearch>()) {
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
    arm_focus_guard();
    place_quick_window(app, window);
    (void)window->show();
    (void)window->set_focus();
    (void)window->eval(std::string(kQuickShownHook));
    return;
  }

  if (shell::CORE_PORT.load() != 0) {
    open_quick_window(app);
    return;
  }
  // No core page yet: fetch a ticket off the main thread, then open from there.
  platform::spawn_detached([app] { open_quick_after_ticket(app, &open_quick_window); });
}

void open_quick_after_ticket(AppHandle app, void (*open)(const AppHandle&)) {
  std::shared_ptr<shell::Shell> shell = app->state<shell::Shell>();
  if (!shell) return;
  // The port lands in CORE_PORT; the token is not needed, since the quick window's page
  // gets one of its own when it loads.
  if (!shell::request_ticket(*shell)) return;
  (void)app->post([app, open] { open(app); });
}

void on_run_event(const AppHandle& app, const platform::RunEvent& event) {
  using Kind = platform::RunEvent::Kind;
  if (event.kind == Kind::WindowDestroyed && event.label == "main") {
    if (WindowRef quick = app->window(kQuickLabel)) (void)quick->destroy();
    return;
  }
  if (event.kind != Kind::WindowFocused || event.label == kQuickLabel) return;

  std::optional<Clock::time_point> deadline;
  {
    auto guard = FOCUS_GUARD.lock();
    if (guard.broken()) return;
    deadline = std::exchange(*guard, std::nullopt);  // spent, whether early or late
  }
  if (!deadline || !(now() < *deadline)) return;
  if (WindowRef quick = app->window(kQuickLabel)) {
    if (answers_yes(quick->is_visible())) (void)quick->set_focus();
  }
}

}  // namespace tovik::quick_search
