// A window of the in-memory backend: requests written down, programmable answers.

#include "tovik/fake/fake_window.hpp"

#include <utility>
#include <variant>

namespace tovik::fake {

// focused_ needs visible too, so a builder saying hidden but focused starts unfocused.
FakeWindow::FakeWindow(std::thread::id main_thread, platform::WindowBuilder builder,
                       std::function<void(const std::string& label)> on_destroyed)
    : WindowBase(builder.label, main_thread),
      builder_(std::move(builder)),
      on_destroyed_(std::move(on_destroyed)),
      visible_(builder_.visible),
      focused_(builder_.visible && builder_.focused),
      title_(builder_.title) {
  // Without a builder size, inner_ keeps the 800 x 600 default given in the class.
  if (builder_.inner_size) {
    inner_ = {static_cast<std::uint32_t>(builder_.inner_size->width),
              static_cast<std::uint32_t>(builder_.inner_size->height)};
  }
}

// --- the requests, written down ---

void FakeWindow::requested(const platform::backend::Request& request) {
  std::lock_guard lock(mutex_);
  // Queries are only recorded; they neither wake waiters nor carry an argument.
  if (const Query* query = std::get_if<Query>(&request.what)) {
    questions_.push_back(*query);
    return;
  }
  const Op op = std::get<Op>(request.what);
  // A missing argument is recorded as an empty script or href.
  const std::string argument(request.argument.value_or(""));
  if (op == Op::Eval) {
    scripts_.push_back(argument);
  } else if (op == Op::Navigate) {
    navigations_.push_back(argument);
  } else {
    std::string call(platform::backend::name(op));
    // Other operations are stored as name(op), plus a space and the argument when there is one, so
    // a title request with "Hi" becomes "title Hi".
    calls_.push_back(request.argument ? call + " " + argument : call);
  }
  // Wakes wait_for_scripts and wait_for_navigations, which recheck their counts under the same
  // lock.
  changed_.notify_all();
}

// --- the backend's part ---

Status FakeWindow::destroy_impl() {
  // mark_gone runs under the window lock and only when no Destroy failure is programmed; a
  // programmed failure leaves the window alive and the app unaware.
  Status status = apply(Op::Destroy, [&] {
    mark_gone();
    visible_ = focused_ = false;
  });
  // Outside the window's lock: the app reports the event, which may call back in here.
  if (status.ok() && on_destroyed_) on_destroyed_(builder_.label);
  return status;
}

// The key is the variant, so an Op and a Query never share a programmed failure.
const Error* FakeWindow::programmed(std::variant<Op, Query> what) const {
  auto it = failures_.find(what);
  return it != failures_.end() ? &it->second : nullptr;
}

// --- what the shell did ---

std::vector<std::string> FakeWindow::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

std::vector<std::string> FakeWindow::navigations() const {
  std::lock_guard lock(mutex_);
  return navigations_;
}

std::vector<std::string> FakeWindow::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<Query> FakeWindow::questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

// Read from the base's alive() flag, not from this window's own fields.
bool FakeWindow::destroyed() const {
  return !alive();
}

bool FakeWindow::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

bool FakeWindow::focused() const {
  std::lock_guard lock(mutex_);
  return focused_;
}

std::optional<std::string> FakeWindow::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

platform::PhysicalSize FakeWindow::current_inner_size() const {
  std::lock_guard lock(mutex_);
  return inner_;
}

std::optional<platform::PhysicalPosition> FakeWindow::position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

// Counts every script since the window was made, not only ones after the call; false when the
// timeout passes first.
bool FakeWindow::wait_for_scripts(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return scripts_.size() >= count; });
}

bool FakeWindow::wait_for_navigations(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return navigations_.size() >= count; });
}

void FakeWindow::fail(Op op, std::optional<Error> error) {
  program(op, std::move(error));
}

void FakeWindow::fail(Query query, std::optional<Error> error) {
  program(query, std::move(error));
}

void FakeWindow::program(std::variant<Op, Query> what, std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  if (error) {
    // A second error for the same request replaces the first.
    failures_[what] = std::move(*error);
  } else {
    failures_.erase(what);
  }
}

void FakeWindow::set_monitor(std::optional<platform::Monitor> monitor) {
  std::lock_guard lock(mutex_);
  monitor_ = monitor;
}

// outer_size answers inner_ plus this frame: 800 x 600 with a frame of 10 x 30 gives 810 x 630.
void FakeWindow::set_frame(platform::PhysicalSize frame) {
  std::lock_guard lock(mutex_);
  frame_ = frame;
}

// Also what current_inner_size() and the outer size derive from, as a successful set_inner_size
// would set it.
void FakeWindow::set_inner_size_answer(platform::PhysicalSize size) {
  std::lock_guard lock(mutex_);
  inner_ = size;
}

void FakeWindow::set_focused(bool focused) {
  std::lock_guard lock(mutex_);
  focused_ = focused;
}

bool FakeWindow::fire_page_load(platform::PageLoadEvent::Kind kind, std::string_view address) {
  if (!builder_.on_page_load) return false;
  platform::PageLoadEvent event;
  // shared_from_this needs the window to be owned by a shared_ptr; the hook is called without
  // mutex_ held, so it may call back into the window.
  event.window = shared_from_this();
  event.kind = kind;
  event.address = url::parse(address);
  builder_.on_page_load(event);
  return true;
}

bool FakeWindow::fire_navigation(std::string_view address) {
  const auto target = url::parse(address);
  // An unparsable address is refused before any hook is asked.
  if (!target) return false;
  if (!builder_.on_navigation) return true;
  return builder_.on_navigation(*target);
}

void FakeWindow::fire_title_changed(const std::string& title) {
  if (builder_.on_title_changed) builder_.on_title_changed(shared_from_this(), title);
}

}  // namespace tovik::fake
