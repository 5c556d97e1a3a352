#pragma once
// An in-memory backend for tests: it records what the shell asks of the platform and lets
// a test play the platform's part (page loads, navigations, menu events, presses, run
// events) without a display. Its windows are FakeWindow, its answer channels
// FakeResponder.
//
// Threads. The thread that calls FakeApp::create() is the main thread. post() from the
// main thread runs the task at once, as the real event loop does; a post from any other
// thread is queued and runs when the test calls run_pending() (or run_until()) on the main
// thread. hold_posts(true) queues main-thread posts as well, so that a test can see what
// was posted without running it. Everything a test reads is guarded.
//
// Windows. A label is refused while a live window holds it. A window that is destroyed
// is reported as WindowDestroyed to the run callback through post().

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovik/app.hpp"
#include "tovik/backend/app_base.hpp"
#include "tovik/fake/default_wait.hpp"
#include "tovik/fake/fake_responder.hpp"
#include "tovik/fake/fake_window.hpp"

namespace tovik::fake {

struct ShortcutCall {
  enum class Kind { Register, Unregister };
  Kind kind;
  KeyChord chord;
  bool succeeded = false;
};

class FakeApp : public platform::backend::AppBase {
 public:
  // Registers the setup's states; the calling thread becomes the main thread. The setup
  // hook is not run until start().
  static std::shared_ptr<FakeApp> create(platform::AppSetup setup = {});

  // --- platform::App ---
  Status post(std::function<void()> task) override;
  platform::WindowRef window(std::string_view label) override;
  Result<platform::WindowRef> build_window(platform::WindowBuilder builder) override;
  Result<platform::CursorPosition> cursor_position() override;
  Result<std::optional<platform::Monitor>> monitor_from_point(double x, double y) override;
  platform::AssetOrigins served_asset_origins() const override;
  Status register_shortcut(const KeyChord& chord) override;
  Status unregister_shortcut(const KeyChord& chord) override;

  // --- the event loop ---
  // Runs queued tasks, and those they post, in posting order. Main thread only.
  // Returns how many ran.
  std::size_t run_pending();
  // Runs queued tasks until `done` holds or the time is up; true when it holds.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = kDefaultWait);
  std::size_t pending_count() const;
  void discard_pending();
  void hold_posts(bool hold);
  // From now on every post fails, as after the loop has ended.
  void end_loop();

  // --- what the shell did ---
  // Every builder given to build_window, in order, refused ones included.
  std::vector<platform::WindowBuilder> builds() const;
  // Every window made, in order, destroyed ones included.
  std::vector<std::shared_ptr<FakeWindow>> windows() const;
  // The live window with that label, as the fake type.
  std::shared_ptr<FakeWindow> fake_window(std::string_view label) const;
  std::vector<ShortcutCall> shortcut_calls() const;
  std::vector<KeyChord> registered_shortcuts() const;

  // --- what the platform answers ---
  // Called with every window as it is built, before the shell gets it: sets the answers
  // (monitor, frame, size) that the shell asks for at once.
  void on_window_built(std::function<void(FakeWindow&)> configure);
  // While set, build_window fails with the error.
  void fail_build(std::optional<Error> error);
  void set_cursor(Result<platform::CursorPosition> answer);
  // Monitors for monitor_from_point: the first whose rectangle holds the point answers.
  void set_monitors(std::vector<platform::Monitor> monitors);
  // The asset origins reported as served: both forms unless a test says otherwise.
  void set_served_asset_origins(platform::AssetOrigins origins);
  void fail_monitor_from_point(std::optional<Error> error);
  // Registering (unregistering) that chord fails with the error until cleared with nullopt.
  void fail_register(const KeyChord& chord, std::optional<Error> error);
  void fail_unregister(const KeyChord& chord, std::optional<Error> error);

  // --- playing the platform through the setup's handlers ---
  // Runs the setup hook, then reports Ready to the run callback when it succeeded.
  Status start();
  void fire_run_event(const platform::RunEvent& event);
  // Sets the window's focus and reports it to the run callback.
  void fire_focus(const std::shared_ptr<FakeWindow>& window, bool focused);
  void fire_menu_event(const std::string& id);
  void press_shortcut(const KeyChord& chord,
                      platform::ShortcutState state = platform::ShortcutState::Pressed);
  // Hands a call to the command handler: whether it took it, and its answer channel.
  struct CommandOutcome {
    bool handled = false;
    std::shared_ptr<FakeResponder> responder;
  };
  CommandOutcome invoke_command(std::string name, platform::WindowRef window);

 private:
  explicit FakeApp(platform::AppSetup setup);
  std::shared_ptr<FakeApp> self() { return std::static_pointer_cast<FakeApp>(shared_from_this()); }
  // Heard from a window whose destroy() went through.
  void window_destroyed(const std::string& label);

  platform::AppSetup setup_;

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool hold_ = false;
  bool ended_ = false;
  std::vector<platform::WindowBuilder> builds_;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  std::optional<Error> build_failure_;
  std::function<void(FakeWindow&)> configure_window_;
  Result<platform::CursorPosition> cursor_{platform::CursorPosition{}};
  std::vector<platform::Monitor> monitors_;
  platform::AssetOrigins served_origins_{.scheme = true, .http = true};
  std::optional<Error> monitor_failure_;
  std::vector<ShortcutCall> shortcut_calls_;
  std::vector<KeyChord> registered_;
  std::vector<std::pair<KeyChord, Error>> register_failures_;
  std::vector<std::pair<KeyChord, Error>> unregister_failures_;
};

}  // namespace tovik::fake
