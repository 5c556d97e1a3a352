#pragma once
// An in-memory backend for tests: it records what the shell asks of the platform and lets
// a test play the platform's part (page loads, navigations, menu events, presses, run
// events) without a display.
//
// Threads. The thread that calls FakeApp::create() is the main thread. post() from the
// main thread runs the task at once, as the real event loop does; a post from any other
// thread is queued and runs when the test calls run_pending() (or run_until()) on the main
// thread. hold_posts(true) queues main-thread posts as well, so that a test can see what
// was posted without running it. Window::eval() and Window::navigate() may come from any
// thread; everything a test reads is guarded.
//
// Windows. A window starts visible and focused as its builder says (focused only when
// visible) with an inner size of 800 x 600 physical pixels unless the builder gives one.
// show/hide/set_focus change what is_visible/is_focused answer. Every request is written
// down first; then the checks that every backend shares apply (main thread, window still
// there), then the failures a test has programmed. destroy() makes every later operation
// fail and reports WindowDestroyed to the run callback through post(). A label is refused
// while a live window holds it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tovik/app.hpp"
#include "tovik/backend/app_base.hpp"
#include "tovik/backend/window_base.hpp"

namespace tovik::fake {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds kDefaultWait = 10s;

class FakeApp;

// Window operations that a test can make fail.
enum class Op { Eval, Navigate, Show, Hide, Destroy, Focus, Title, InnerSize, Position, Center };
// Window queries that a test can answer or make fail.
enum class Query { Visible, Focused, Monitor, OuterSize, InnerSize };

class FakeWindow : public platform::backend::WindowBase,
                   public std::enable_shared_from_this<FakeWindow> {
 public:
  FakeWindow(std::weak_ptr<FakeApp> app, std::thread::id main_thread,
             platform::WindowBuilder builder);

  // --- platform::Window: each writes the request down, then goes the shared way ---
  Status eval(std::string script) override;
  Status navigate(const url::Url& address) override;
  Status show() override;
  Status hide() override;
  Status destroy() override;
  Status set_focus() override;
  Status set_title(std::string title) override;
  Status set_inner_size(platform::PhysicalSize size) override;
  Status set_position(platform::PhysicalPosition position) override;
  Status center() override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<std::optional<platform::Monitor>> current_monitor() override;
  Result<platform::PhysicalSize> outer_size() override;
  Result<platform::PhysicalSize> inner_size() override;

  // --- what the shell did ---
  // The builder the window was made from, hooks included.
  const platform::WindowBuilder& builder() const { return builder_; }
  // Scripts evaluated, in order, failed ones included.
  std::vector<std::string> scripts() const;
  // Hrefs of the navigations asked for, in order, failed ones included.
  std::vector<std::string> navigations() const;
  // Every other operation, in order, as short texts: "show", "hide", "destroy", "focus",
  // "center", "title <text>", "inner_size <w>x<h>", "position <x>,<y>".
  std::vector<std::string> calls() const;
  // Queries asked, in order, failed ones included.
  std::vector<Query> questions() const;
  bool destroyed() const;
  bool visible() const;
  bool focused() const;
  std::optional<std::string> title() const;
  platform::PhysicalSize current_inner_size() const;
  std::optional<platform::PhysicalPosition> position() const;

  // Waits until at least `count` scripts (navigations) have been evaluated (asked for).
  bool wait_for_scripts(std::size_t count, std::chrono::milliseconds timeout = kDefaultWait) const;
  bool wait_for_navigations(std::size_t count,
                            std::chrono::milliseconds timeout = kDefaultWait) const;

  // --- what the platform answers ---
  // A set error makes every later call of that operation fail with it (still recorded);
  // nullopt makes it succeed again.
  void fail(Op op, std::optional<Error> error);
  void fail(Query query, std::optional<Error> error);
  void set_monitor(std::optional<platform::Monitor> monitor);
  // The frame that the outer size adds to the inner size.
  void set_frame(platform::PhysicalSize frame);
  void set_inner_size_answer(platform::PhysicalSize size);
  // Changes focus as the platform would (the app's run callback is not called; see
  // FakeApp::fire_focus for that).
  void set_focused(bool focused);

  // --- playing the platform ---
  // Calls the page-load hook with this window, the kind and the address parsed by the URL
  // parser (nullopt when it does not parse). Returns false when the window has no hook.
  bool fire_page_load(platform::PageLoadEvent::Kind kind, std::string_view address);
  // Asks the navigation hook about `address`, as the web view would before navigating.
  // An address that does not parse is refused without asking; no hook allows everything.
  bool fire_navigation(std::string_view address);
  // Calls the document-title hook, if any.
  void fire_title_changed(const std::string& title);

 private:
  // --- the backend's part, past the shared checks ---
  Status eval_impl(std::string script) override;
  Status navigate_impl(const url::Url& address) override;
  Status show_impl() override;
  Status hide_impl() override;
  Status destroy_impl() override;
  Status set_focus_impl() override;
  Status set_title_impl(std::string title) override;
  Status set_inner_size_impl(platform::PhysicalSize size) override;
  Status set_position_impl(platform::PhysicalPosition position) override;
  Status center_impl() override;
  Result<bool> is_visible_impl() override;
  Result<bool> is_focused_impl() override;
  Result<std::optional<platform::Monitor>> current_monitor_impl() override;
  Result<platform::PhysicalSize> outer_size_impl() override;
  Result<platform::PhysicalSize> inner_size_impl() override;

  void note_call(std::string call);
  void note_question(Query query);
  // Applies `change` unless a failure is programmed for the operation.
  template <typename Change>
  Status apply(Op op, Change&& change);
  // The value, or the failure programmed for the query. With mutex_ held.
  template <typename T>
  Result<T> answer(Query query, T value) const;

  std::weak_ptr<FakeApp> app_;
  const platform::WindowBuilder builder_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> scripts_;
  std::vector<std::string> navigations_;
  std::vector<std::string> calls_;
  std::vector<Query> questions_;
  std::map<Op, Error> op_failures_;
  std::map<Query, Error> query_failures_;
  bool visible_;
  bool focused_;
  std::optional<std::string> title_;
  platform::PhysicalSize inner_{800, 600};
  platform::PhysicalSize frame_{0, 0};
  std::optional<platform::PhysicalPosition> position_;
  std::optional<platform::Monitor> monitor_;
};

// The first answer given to one page-to-host call.
class FakeResponder : public platform::CommandResponder {
 public:
  struct Answer {
    bool resolved = false;  // resolved with null; otherwise rejected with `text`
    std::string text;
  };
  void resolve_null() override;
  void reject(std::string text) override;
  std::optional<Answer> answer() const;
  std::optional<Answer> wait(std::chrono::milliseconds timeout = kDefaultWait) const;
  int answers_given() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable answered_;
  std::optional<Answer> answer_;
  int count_ = 0;
};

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

  // Called by a window that is destroyed.
  void window_destroyed(const std::string& label);

 private:
  explicit FakeApp(platform::AppSetup setup);
  std::shared_ptr<FakeApp> self() { return std::static_pointer_cast<FakeApp>(shared_from_this()); }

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
