#pragma once
// What every backend's window handle has in common: its label, whether the window still
// exists, and the checks that each operation makes before the backend is asked.
//
// An operation of the Window interface is first described to requested(), then checked,
// then handed to the backend's *_impl: eval() and navigate() from any thread while the
// window exists, every other operation on the main thread only. A backend implements the
// *_impl methods and nothing of the checks.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "tovik/app.hpp"

namespace tovik::platform::backend {

// The operations of a window.
enum class Op { Eval, Navigate, Show, Hide, Destroy, Focus, Title, InnerSize, Position, Center };
// The questions a window answers.
enum class Query { Visible, Focused, Monitor, OuterSize, InnerSize };

// The operation's name in a description: "show", "focus", "inner_size", ...
std::string_view name(Op op);

// One request to a window, as it arrives and before any check.
struct Request {
  std::variant<Op, Query> what;
  // The argument in words: the script, the address's href, the title, "1264x641" for a
  // size, "0,0" for a position; nullopt for a request that takes none.
  std::optional<std::string_view> argument = std::nullopt;
};

class WindowBase : public Window {
 public:
  std::string label() const final { return label_; }

  Status eval(std::string script) override;
  Status navigate(const url::Url& address) override;

  Status show() override;
  Status hide() override;
  Status destroy() override;
  Status set_focus() override;
  Status set_title(std::string title) override;
  Status set_inner_size(PhysicalSize size) override;
  Status set_position(PhysicalPosition position) override;
  Status center() override;

  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalSize> inner_size() override;

  // Any thread.
  bool alive() const { return alive_; }

 protected:
  // `main_thread` is the application's (AppBase::main_thread()).
  WindowBase(std::string label, std::thread::id main_thread);

  // Marks the window as gone; true for the call that did it.
  bool mark_gone() { return alive_.exchange(false); }
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // The failure of an operation on a window that is gone.
  Status gone() const;

  // Hears of every request first, whether or not it then passes its checks; on the
  // calling thread, which for eval() and navigate() may be any. The argument's words
  // live as long as the call. A backend with nothing to note leaves it be.
  virtual void requested(const Request& request);

  virtual Status eval_impl(std::string script) = 0;
  virtual Status navigate_impl(const url::Url& address) = 0;
  virtual Status show_impl() = 0;
  virtual Status hide_impl() = 0;
  virtual Status destroy_impl() = 0;
  virtual Status set_focus_impl() = 0;
  virtual Status set_title_impl(std::string title) = 0;
  virtual Status set_inner_size_impl(PhysicalSize size) = 0;
  virtual Status set_position_impl(PhysicalPosition position) = 0;
  virtual Status center_impl() = 0;
  virtual Result<bool> is_visible_impl() = 0;
  virtual Result<bool> is_focused_impl() = 0;
  virtual Result<std::optional<Monitor>> current_monitor_impl() = 0;
  virtual Result<PhysicalSize> outer_size_impl() = 0;
  virtual Result<PhysicalSize> inner_size_impl() = 0;

 private:
  // Describes the request to requested(), then checks it: the window exists and, unless
  // the operation may come from any thread, this is the main thread.
  Status admit(const Request& request);

  const std::string label_;
  const std::thread::id main_thread_;
  std::atomic<bool> alive_{true};
};

}  // namespace tovik::platform::backend
