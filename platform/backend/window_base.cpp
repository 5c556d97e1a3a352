#include "tovik/backend/window_base.hpp"

#include <utility>

namespace tovik::platform::backend {

namespace {

// Runs `impl` when `checked` passed; otherwise answers with its failure.
template <typename T, typename Impl>
Result<T> after(const Status& checked, Impl&& impl) {
  if (!checked.ok()) return Result<T>::failure(checked.error());
  return impl();
}

}  // namespace

WindowBase::WindowBase(std::string label, std::thread::id main_thread)
    : label_(std::move(label)), main_thread_(main_thread) {}

Status WindowBase::gone() const {
  return fail("the window '" + label_ + "' has been destroyed");
}

Status WindowBase::check_alive() const {
  if (!alive_) return gone();
  return ok_status();
}

Status WindowBase::check_main() const {
  if (!on_main_thread()) return fail("window operations must run on the main thread");
  return check_alive();
}

Status WindowBase::eval(std::string script) {
  return after<Unit>(check_alive(), [&] { return eval_impl(std::move(script)); });
}

Status WindowBase::navigate(const url::Url& address) {
  return after<Unit>(check_alive(), [&] { return navigate_impl(address); });
}

Status WindowBase::show() {
  return after<Unit>(check_main(), [&] { return show_impl(); });
}

Status WindowBase::hide() {
  return after<Unit>(check_main(), [&] { return hide_impl(); });
}

Status WindowBase::destroy() {
  return after<Unit>(check_main(), [&] { return destroy_impl(); });
}

Status WindowBase::set_focus() {
  return after<Unit>(check_main(), [&] { return set_focus_impl(); });
}

Status WindowBase::set_title(std::string title) {
  return after<Unit>(check_main(), [&] { return set_title_impl(std::move(title)); });
}

Status WindowBase::set_inner_size(PhysicalSize size) {
  return after<Unit>(check_main(), [&] { return set_inner_size_impl(size); });
}

Status WindowBase::set_position(PhysicalPosition position) {
  return after<Unit>(check_main(), [&] { return set_position_impl(position); });
}

Status WindowBase::center() {
  return after<Unit>(check_main(), [&] { return center_impl(); });
}

Result<bool> WindowBase::is_visible() {
  return after<bool>(check_main(), [&] { return is_visible_impl(); });
}

Result<bool> WindowBase::is_focused() {
  return after<bool>(check_main(), [&] { return is_focused_impl(); });
}

Result<std::optional<Monitor>> WindowBase::current_monitor() {
  return after<std::optional<Monitor>>(check_main(), [&] { return current_monitor_impl(); });
}

Result<PhysicalSize> WindowBase::outer_size() {
  return after<PhysicalSize>(check_main(), [&] { return outer_size_impl(); });
}

Result<PhysicalSize> WindowBase::inner_size() {
  return after<PhysicalSize>(check_main(), [&] { return inner_size_impl(); });
}

}  // namespace tovik::platform::backend
