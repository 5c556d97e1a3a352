#pragma once
// A window of the in-memory backend: it writes down what the shell asks of it and answers
// as a test has set it up to.
//
// A window starts visible and focused as its builder says (focused only when visible)
// with an inner size of 800 x 600 physical pixels unless the builder gives one.
// show/hide/set_focus change what is_visible/is_focused answer. Every request is written
// down first; then the checks that every backend shares apply (main thread, window still
// there), then the failures a test has programmed. destroy() makes every later operation
// fail and tells the application, which reports WindowDestroyed. eval() and navigate()
// may come from any thread; everything a test reads is guarded.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tovik/app.hpp"
#include "tovik/backend/window_base.hpp"
#include "tovik/fake/default_wait.hpp"

namespace tovik::fake {

// Window operations that a test can make fail.
using Op = platform::backend::Op;
// Window queries that a test can answer or make fail.
using Query = platform::backend::Query;

class FakeWindow : public platform::backend::WindowBase,
                   public std::enable_shared_from_this<FakeWindow> {
 public:
  // `on_destroyed` hears, with the label, of a destroy() that went through.
  FakeWindow(std::thread::id main_thread, platform::WindowBuilder builder,
             std::function<void(const std::string& label)> on_destroyed);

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
  // Writes the request down, before the shared checks.
  void requested(const platform::backend::Request& request) override;

  // --- the backend's part, past the shared checks: the failure a test has programmed,
  // or what a real window would do ---
  Status eval_impl(std::string) override {
    return apply(Op::Eval, [] {});
  }
  Status navigate_impl(const url::Url&) override {
    return apply(Op::Navigate, [] {});
  }
  Status show_impl() override {
    return apply(Op::Show, [&] { visible_ = true; });
  }
  Status hide_impl() override {
    return apply(Op::Hide, [&] { visible_ = focused_ = false; });
  }
  Status destroy_impl() override;
  Status set_focus_impl() override {
    return apply(Op::Focus, [&] { focused_ = true; });
  }
  Status set_title_impl(std::string title) override {
    return apply(Op::Title, [&] { title_ = std::move(title); });
  }
  Status set_inner_size_impl(platform::PhysicalSize size) override {
    return apply(Op::InnerSize, [&] { inner_ = size; });
  }
  Status set_position_impl(platform::PhysicalPosition position) override {
    return apply(Op::Position, [&] { position_ = position; });
  }
  Status center_impl() override {
    return apply(Op::Center, [] {});
  }
  Result<bool> is_visible_impl() override {
    return answer(Query::Visible, [&] { return visible_; });
  }
  Result<bool> is_focused_impl() override {
    return answer(Query::Focused, [&] { return focused_; });
  }
  Result<std::optional<platform::Monitor>> current_monitor_impl() override {
    return answer(Query::Monitor, [&] { return monitor_; });
  }
  Result<platform::PhysicalSize> outer_size_impl() override {
    return answer(Query::OuterSize, [&] {
      return platform::PhysicalSize{inner_.width + frame_.width, inner_.height + frame_.height};
    });
  }
  Result<platform::PhysicalSize> inner_size_impl() override {
    return answer(Query::InnerSize, [&] { return inner_; });
  }

  // Makes the change, unless a failure is programmed for the operation.
  template <typename Change>
  Status apply(Op op, Change&& change) {
    std::lock_guard lock(mutex_);
    if (const Error* error = programmed(op)) return Failure{*error};
    change();
    return ok_status();
  }
  // Reads the answer, unless a failure is programmed for the query.
  template <typename Read>
  Result<std::invoke_result_t<Read&>> answer(Query query, Read&& read) const {
    std::lock_guard lock(mutex_);
    if (const Error* error = programmed(query)) return Failure{*error};
    return read();
  }
  // The failure programmed for the request, if any. With mutex_ held.
  const Error* programmed(std::variant<Op, Query> what) const;
  void program(std::variant<Op, Query> what, std::optional<Error> error);

  const platform::WindowBuilder builder_;
  const std::function<void(const std::string& label)> on_destroyed_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> scripts_;
  std::vector<std::string> navigations_;
  std::vector<std::string> calls_;
  std::vector<Query> questions_;
  std::map<std::variant<Op, Query>, Error> failures_;
  bool visible_;
  bool focused_;
  std::optional<std::string> title_;
  platform::PhysicalSize inner_{800, 600};
  platform::PhysicalSize frame_{0, 0};
  std::optional<platform::PhysicalPosition> position_;
  std::optional<platform::Monitor> monitor_;
};

}  // namespace tovik::fake
