/*
 * Funnels every public window operation through admit() and then, only if it passes, to the
 * backend's matching *_impl. admit() first reports the request to requested(), then refuses calls
 * off the main thread other than eval and navigate, then refuses calls on a window marked gone.
 * after() turns a refusal into a Failure of the result type, or else returns the backend's answer
 * untouched. Arguments are put into words only for that report.
 */
#include "tovik/backend/window_base.hpp"

#include <utility>

namespace tovik::platform::backend {

namespace {

// Runs `impl` when `admitted` passed; otherwise answers with its failure.
template <typename T, typename Impl>
Result<T> after(const Status& admitted, Impl&& impl) {
  // The refusal's message is carried over unchanged, so a Result<bool> or Result<PhysicalSize>
  // fails with the same words as a Status.
  if (!admitted.ok()) return Failure{admitted.error()};
  return impl();
}

// Only a script and a navigation may be asked for from a thread other than the main one.
bool from_any_thread(const Request& request) {
  // A Query never counts, so every question is main-thread only.
  const Op* op = std::get_if<Op>(&request.what);
  return op != nullptr && (*op == Op::Eval || *op == Op::Navigate);
}

}  // namespace

std::string_view name(Op op) {
  switch (op) {
    case Op::Eval:
      return "eval";
    case Op::Navigate:
      return "navigate";
    case Op::Show:
      return "show";
    case Op::Hide:
      return "hide";
    case Op::Destroy:
      return "destroy";
    case Op::Focus:
      return "focus";
    case Op::Title:
      return "title";
    case Op::InnerSize:
      return "inner_size";
    case Op::Position:
      return "position";
    case Op::Center:
      return "center";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

WindowBase::WindowBase(std::string label, std::thread::id main_thread)
    : label_(std::move(label)), main_thread_(main_thread) {}

Status WindowBase::gone() const {
  return Failure{"the window '" + label_ + "' has been destroyed"};
}

void WindowBase::requested(const Request&) {}

Status WindowBase::admit(const Request& request) {
  requested(request);
  // The thread is checked before liveness, so a gone window asked for show() off the main thread
  // fails with the thread message, while eval() there gets the destroyed one.
  if (!from_any_thread(request) && !on_main_thread()) {
    return Failure{"window operations must run on the main thread"};
  }
  if (!alive_) return gone();
  return ok_status();
}

Status WindowBase::eval(std::string script) {
  // The request only views script, and admit() returns before the lambda runs, so moving script
  // into eval_impl leaves no view dangling.
  return after<Unit>(admit({Op::Eval, script}), [&] { return eval_impl(std::move(script)); });
}

Status WindowBase::navigate(const url::Url& address) {
  // Kept in a local so the Request's string_view stays valid for the whole admit() call.
  const std::string href = address.href();
  return after<Unit>(admit({Op::Navigate, href}), [&] { return navigate_impl(address); });
}

Status WindowBase::show() {
  return after<Unit>(admit({Op::Show}), [&] { return show_impl(); });
}

Status WindowBase::hide() {
  return after<Unit>(admit({Op::Hide}), [&] { return hide_impl(); });
}

Status WindowBase::destroy() {
  return after<Unit>(admit({Op::Destroy}), [&] { return destroy_impl(); });
}

Status WindowBase::set_focus() {
  return after<Unit>(admit({Op::Focus}), [&] { return set_focus_impl(); });
}

Status WindowBase::set_title(std::string title) {
  return after<Unit>(admit({Op::Title, title}), [&] { return set_title_impl(std::move(title)); });
}

Status WindowBase::set_inner_size(PhysicalSize size) {
  // For a size of 1264 by 641 this gives "1264x641".
  const std::string words = std::to_string(size.width) + "x" + std::to_string(size.height);
  return after<Unit>(admit({Op::InnerSize, words}), [&] { return set_inner_size_impl(size); });
}

Status WindowBase::set_position(PhysicalPosition position) {
  const std::string words = std::to_string(position.x) + "," + std::to_string(position.y);
  return after<Unit>(admit({Op::Position, words}), [&] { return set_position_impl(position); });
}

Status WindowBase::center() {
  return after<Unit>(admit({Op::Center}), [&] { return center_impl(); });
}

Result<bool> WindowBase::is_visible() {
  return after<bool>(admit({Query::Visible}), [&] { return is_visible_impl(); });
}

Result<bool> WindowBase::is_focused() {
  return after<bool>(admit({Query::Focused}), [&] { return is_focused_impl(); });
}

Result<std::optional<Monitor>> WindowBase::current_monitor() {
  return after<std::optional<Monitor>>(admit({Query::Monitor}),
                                       [&] { return current_monitor_impl(); });
}

Result<PhysicalSize> WindowBase::outer_size() {
  return after<PhysicalSize>(admit({Query::OuterSize}), [&] { return outer_size_impl(); });
}

Result<PhysicalSize> WindowBase::inner_size() {
  return after<PhysicalSize>(admit({Query::InnerSize}), [&] { return inner_size_impl(); });
}

}  // namespace tovik::platform::backend
