// The in-memory backend's application: its event loop, windows, hot keys and the
// platform's part played through the setup's handlers.

#include "tovik/fake/fake_app.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace tovik::fake {

namespace {

// True when the point lies in the monitor's rectangle, with the left and top edges included and
// the right and bottom excluded: a 1920 by 1080 monitor at 0,0 holds x 1919.5 but not x 1920.
bool holds(const platform::Monitor& m, double x, double y) {
  return x >= m.position.x && y >= m.position.y &&
         x < static_cast<double>(m.position.x) + m.size.width &&
         y < static_cast<double>(m.position.y) + m.size.height;
}

// The first error set for an equal chord; set_failure keeps at most one per chord.
std::optional<Error> failure_for(const std::vector<std::pair<KeyChord, Error>>& failures,
                                 const KeyChord& chord) {
  for (const auto& [c, e] : failures) {
    if (c == chord) return e;
  }
  return std::nullopt;
}

void set_failure(std::vector<std::pair<KeyChord, Error>>& failures, const KeyChord& chord,
                 std::optional<Error> error) {
  // Drops any earlier failure for the chord, so a nullopt error clears it and a new one replaces
  // it.
  std::erase_if(failures, [&](const auto& f) { return f.first == chord; });
  if (error) failures.emplace_back(chord, std::move(*error));
}

}  // namespace

// The base is built first, so the states are taken out of setup before setup_ is moved from it,
// and setup_ keeps an emptied list.
FakeApp::FakeApp(platform::AppSetup setup)
    : AppBase(std::exchange(setup.states, {})), setup_(std::move(setup)) {}

std::shared_ptr<FakeApp> FakeApp::create(platform::AppSetup setup) {
  return std::shared_ptr<FakeApp>(new FakeApp(std::move(setup)));
}

// While posts are held, or when called off the main thread, the task waits in the queue for
// run_pending(); otherwise it runs at once on the caller, after the lock is released, so it may
// post again. After end_loop() every post fails.
Status FakeApp::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return Failure{"the event loop has ended"};
    if (hold_ || !on_main_thread()) {
      queue_.push_back(std::move(task));
      return ok_status();
    }
  }
  task();
  return ok_status();
}

// Takes one task at a time under the lock and runs it unlocked, so tasks that post more are also
// run before this returns; the count includes them.
std::size_t FakeApp::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
}

// Drains the queue before each check of done, polling every 2 ms; even a zero timeout gives one
// drain and one check.
bool FakeApp::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    run_pending();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
}

std::size_t FakeApp::pending_count() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void FakeApp::discard_pending() {
  // Declared before the lock so the dropped tasks are destroyed only after mutex_ is released;
  // none of them runs.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(queue_);
}

void FakeApp::hold_posts(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
}

void FakeApp::end_loop() {
  std::lock_guard lock(mutex_);
  ended_ = true;
}

platform::WindowRef FakeApp::window(std::string_view label) {
  return fake_window(label);
}

// Copies the list under the lock and checks labels outside it; returns the first window with that
// label not yet destroyed, or null.
std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) const {
  std::vector<std::shared_ptr<FakeWindow>> all;
  {
    std::lock_guard lock(mutex_);
    all = windows_;
  }
  for (auto& w : all) {
    if (w->label() == label && !w->destroyed()) return w;
  }
  return nullptr;
}

Result<platform::WindowRef> FakeApp::build_window(platform::WindowBuilder builder) {
  // Asked before taking mutex_, since fake_window locks it itself.
  const bool taken = fake_window(builder.label) != nullptr;
  std::shared_ptr<FakeWindow> window;
  std::function<void(FakeWindow&)> configure;
  {
    std::lock_guard lock(mutex_);
    // Every attempt is recorded, even one that then fails; a set build failure wins over a taken
    // label.
    builds_.push_back(builder);
    if (build_failure_) return Failure{*build_failure_};
    if (taken) {
      return Failure{"a window labelled `" + builder.label + "` already exists"};
    }
    // The destroy callback holds the application weakly, so a window does not keep it alive, and a
    // report made after the application is gone is dropped.
    std::weak_ptr<FakeApp> app = self();
    window = std::make_shared<FakeWindow>(main_thread(), std::move(builder),
                                          [app](const std::string& label) {
                                            if (auto alive = app.lock()) {
                                              alive->window_destroyed(label);
                                            }
                                          });
    windows_.push_back(window);
    configure = configure_window_;
  }
  // Outside the lock, so that the test's callback may ask the application what it holds.
  if (configure) configure(*window);
  return platform::WindowRef(window);
}

void FakeApp::on_window_built(std::function<void(FakeWindow&)> configure) {
  std::lock_guard lock(mutex_);
  configure_window_ = std::move(configure);
}

Result<platform::CursorPosition> FakeApp::cursor_position() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

Result<std::optional<platform::Monitor>> FakeApp::monitor_from_point(double x, double y) {
  std::lock_guard lock(mutex_);
  using Answer = Result<std::optional<platform::Monitor>>;
  // A set failure answers every point; otherwise the answer is the first listed monitor holding
  // the point, or an empty optional when none does.
  if (monitor_failure_) return Failure{*monitor_failure_};
  for (const auto& m : monitors_) {
    if (holds(m, x, y)) return Answer(std::optional<platform::Monitor>(m));
  }
  return Answer(std::optional<platform::Monitor>());
}

platform::AssetOrigins FakeApp::served_asset_origins() const {
  std::lock_guard lock(mutex_);
  return served_origins_;
}

Status FakeApp::register_shortcut(const KeyChord& chord) {
  std::lock_guard lock(mutex_);
  const auto error = failure_for(register_failures_, chord);
  // The call is logged with its success flag before the outcome, whether it fails or not.
  shortcut_calls_.push_back({ShortcutCall::Kind::Register, chord, !error});
  if (error) return Failure{*error};
  // A chord already registered is not added twice.
  if (std::find(registered_.begin(), registered_.end(), chord) == registered_.end()) {
    registered_.push_back(chord);
  }
  return ok_status();
}

Status FakeApp::unregister_shortcut(const KeyChord& chord) {
  std::lock_guard lock(mutex_);
  const auto error = failure_for(unregister_failures_, chord);
  shortcut_calls_.push_back({ShortcutCall::Kind::Unregister, chord, !error});
  if (error) return Failure{*error};
  // Unregistering a chord that was never registered still succeeds.
  std::erase(registered_, chord);
  return ok_status();
}

std::vector<platform::WindowBuilder> FakeApp::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

std::vector<std::shared_ptr<FakeWindow>> FakeApp::windows() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

std::vector<ShortcutCall> FakeApp::shortcut_calls() const {
  std::lock_guard lock(mutex_);
  return shortcut_calls_;
}

std::vector<KeyChord> FakeApp::registered_shortcuts() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

void FakeApp::fail_build(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  build_failure_ = std::move(error);
}

void FakeApp::set_cursor(Result<platform::CursorPosition> answer) {
  std::lock_guard lock(mutex_);
  cursor_ = std::move(answer);
}

void FakeApp::set_monitors(std::vector<platform::Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void FakeApp::set_served_asset_origins(platform::AssetOrigins origins) {
  std::lock_guard lock(mutex_);
  served_origins_ = origins;
}

void FakeApp::fail_monitor_from_point(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  monitor_failure_ = std::move(error);
}

void FakeApp::fail_register(const KeyChord& chord, std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  set_failure(register_failures_, chord, std::move(error));
}

void FakeApp::fail_unregister(const KeyChord& chord, std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  set_failure(unregister_failures_, chord, std::move(error));
}

Status FakeApp::start() {
  if (setup_.setup) {
    // A failing setup stops start() before the Ready event is fired.
    auto status = setup_.setup(self());
    if (!status) return status;
  }
  fire_run_event({platform::RunEvent::Kind::Ready, {}});
  return ok_status();
}

void FakeApp::fire_run_event(const platform::RunEvent& event) {
  if (setup_.run_callback) setup_.run_callback(self(), event);
}

void FakeApp::fire_focus(const std::shared_ptr<FakeWindow>& window, bool focused) {
  // The window's state changes before the listener hears of it, so a run callback that asks the
  // window sees the new focus.
  window->set_focused(focused);
  fire_run_event({focused ? platform::RunEvent::Kind::WindowFocused
                          : platform::RunEvent::Kind::WindowUnfocused,
                  window->label()});
}

void FakeApp::fire_menu_event(const std::string& id) {
  if (setup_.menu_listener) setup_.menu_listener(self(), id);
}

void FakeApp::press_shortcut(const KeyChord& chord, platform::ShortcutState state) {
  if (setup_.shortcut_handler) setup_.shortcut_handler(self(), chord, state);
}

FakeApp::CommandOutcome FakeApp::invoke_command(std::string name, platform::WindowRef window) {
  CommandOutcome outcome;
  // Made whether or not a handler exists, so the caller always has a responder to inspect.
  outcome.responder = std::make_shared<FakeResponder>();
  if (setup_.command_handler) {
    outcome.handled =
        setup_.command_handler(self(), {std::move(name), std::move(window), outcome.responder});
  }
  return outcome;
}

// The captured shared_ptr keeps the application alive until the task runs; once the loop has ended
// the post fails and the event is dropped.
void FakeApp::window_destroyed(const std::string& label) {
  // Reported through the loop, as the real one reports it after the window has gone.
  auto app = self();
  (void)post([app, label] {
    app->fire_run_event({platform::RunEvent::Kind::WindowDestroyed, label});
  });
}

}  // namespace tovik::fake
