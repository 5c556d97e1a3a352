// The in-memory backend: records and programmable answers.

#include "tovik/fake/fake_app.hpp"

#include <algorithm>
#include <utility>

namespace tovik::fake {

namespace {

bool holds(const platform::Monitor& m, double x, double y) {
  return x >= m.position.x && y >= m.position.y &&
         x < static_cast<double>(m.position.x) + m.size.width &&
         y < static_cast<double>(m.position.y) + m.size.height;
}

std::optional<Error> failure_for(const std::vector<std::pair<KeyChord, Error>>& failures,
                                 const KeyChord& chord) {
  for (const auto& [c, e] : failures) {
    if (c == chord) return e;
  }
  return std::nullopt;
}

void set_failure(std::vector<std::pair<KeyChord, Error>>& failures, const KeyChord& chord,
                 std::optional<Error> error) {
  std::erase_if(failures, [&](const auto& f) { return f.first == chord; });
  if (error) failures.emplace_back(chord, std::move(*error));
}

}  // namespace

// --- FakeWindow -----------------------------------------------------------------------

FakeWindow::FakeWindow(std::weak_ptr<FakeApp> app, std::thread::id main_thread,
                       platform::WindowBuilder builder)
    : WindowBase(builder.label, main_thread),
      app_(std::move(app)),
      builder_(std::move(builder)),
      visible_(builder_.visible),
      focused_(builder_.visible && builder_.focused),
      title_(builder_.title) {
  if (builder_.inner_size) {
    inner_ = {static_cast<std::uint32_t>(builder_.inner_size->width),
              static_cast<std::uint32_t>(builder_.inner_size->height)};
  }
}

void FakeWindow::note_call(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

void FakeWindow::note_question(Query query) {
  std::lock_guard lock(mutex_);
  questions_.push_back(query);
}

template <typename Change>
Status FakeWindow::apply(Op op, Change&& change) {
  std::lock_guard lock(mutex_);
  if (auto it = op_failures_.find(op); it != op_failures_.end()) return tovik::fail(it->second);
  change();
  return ok_status();
}

template <typename T>
Result<T> FakeWindow::answer(Query query, T value) const {
  if (auto it = query_failures_.find(query); it != query_failures_.end()) {
    return Result<T>::failure(it->second);
  }
  return Result<T>(std::move(value));
}

// --- the requests, written down ---

Status FakeWindow::eval(std::string script) {
  {
    std::lock_guard lock(mutex_);
    scripts_.push_back(script);
    changed_.notify_all();
  }
  return WindowBase::eval(std::move(script));
}

Status FakeWindow::navigate(const url::Url& address) {
  {
    std::lock_guard lock(mutex_);
    navigations_.push_back(address.href());
    changed_.notify_all();
  }
  return WindowBase::navigate(address);
}

Status FakeWindow::show() {
  note_call("show");
  return WindowBase::show();
}

Status FakeWindow::hide() {
  note_call("hide");
  return WindowBase::hide();
}

Status FakeWindow::destroy() {
  note_call("destroy");
  return WindowBase::destroy();
}

Status FakeWindow::set_focus() {
  note_call("focus");
  return WindowBase::set_focus();
}

Status FakeWindow::set_title(std::string title) {
  note_call("title " + title);
  return WindowBase::set_title(std::move(title));
}

Status FakeWindow::set_inner_size(platform::PhysicalSize size) {
  note_call("inner_size " + std::to_string(size.width) + "x" + std::to_string(size.height));
  return WindowBase::set_inner_size(size);
}

Status FakeWindow::set_position(platform::PhysicalPosition position) {
  note_call("position " + std::to_string(position.x) + "," + std::to_string(position.y));
  return WindowBase::set_position(position);
}

Status FakeWindow::center() {
  note_call("center");
  return WindowBase::center();
}

Result<bool> FakeWindow::is_visible() {
  note_question(Query::Visible);
  return WindowBase::is_visible();
}

Result<bool> FakeWindow::is_focused() {
  note_question(Query::Focused);
  return WindowBase::is_focused();
}

Result<std::optional<platform::Monitor>> FakeWindow::current_monitor() {
  note_question(Query::Monitor);
  return WindowBase::current_monitor();
}

Result<platform::PhysicalSize> FakeWindow::outer_size() {
  note_question(Query::OuterSize);
  return WindowBase::outer_size();
}

Result<platform::PhysicalSize> FakeWindow::inner_size() {
  note_question(Query::InnerSize);
  return WindowBase::inner_size();
}

// --- the backend's part ---

Status FakeWindow::eval_impl(std::string) {
  return apply(Op::Eval, [] {});
}

Status FakeWindow::navigate_impl(const url::Url&) {
  return apply(Op::Navigate, [] {});
}

Status FakeWindow::show_impl() {
  return apply(Op::Show, [&] { visible_ = true; });
}

Status FakeWindow::hide_impl() {
  return apply(Op::Hide, [&] { visible_ = focused_ = false; });
}

Status FakeWindow::destroy_impl() {
  Status status = apply(Op::Destroy, [&] {
    mark_gone();
    visible_ = focused_ = false;
  });
  // Outside the window's lock: the app reports the event, which may call back in here.
  if (status.ok()) {
    if (auto app = app_.lock()) app->window_destroyed(builder_.label);
  }
  return status;
}

Status FakeWindow::set_focus_impl() {
  return apply(Op::Focus, [&] { focused_ = true; });
}

Status FakeWindow::set_title_impl(std::string title) {
  return apply(Op::Title, [&] { title_ = std::move(title); });
}

Status FakeWindow::set_inner_size_impl(platform::PhysicalSize size) {
  return apply(Op::InnerSize, [&] { inner_ = size; });
}

Status FakeWindow::set_position_impl(platform::PhysicalPosition position) {
  return apply(Op::Position, [&] { position_ = position; });
}

Status FakeWindow::center_impl() {
  return apply(Op::Center, [] {});
}

Result<bool> FakeWindow::is_visible_impl() {
  std::lock_guard lock(mutex_);
  return answer(Query::Visible, visible_);
}

Result<bool> FakeWindow::is_focused_impl() {
  std::lock_guard lock(mutex_);
  return answer(Query::Focused, focused_);
}

Result<std::optional<platform::Monitor>> FakeWindow::current_monitor_impl() {
  std::lock_guard lock(mutex_);
  return answer(Query::Monitor, monitor_);
}

Result<platform::PhysicalSize> FakeWindow::outer_size_impl() {
  std::lock_guard lock(mutex_);
  return answer(Query::OuterSize,
                platform::PhysicalSize{inner_.width + frame_.width, inner_.height + frame_.height});
}

Result<platform::PhysicalSize> FakeWindow::inner_size_impl() {
  std::lock_guard lock(mutex_);
  return answer(Query::InnerSize, inner_);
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

bool FakeWindow::wait_for_scripts(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return scripts_.size() >= count; });
}

bool FakeWindow::wait_for_navigations(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return navigations_.size() >= count; });
}

void FakeWindow::fail(Op op, std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  if (error) {
    op_failures_[op] = std::move(*error);
  } else {
    op_failures_.erase(op);
  }
}

void FakeWindow::fail(Query query, std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  if (error) {
    query_failures_[query] = std::move(*error);
  } else {
    query_failures_.erase(query);
  }
}

void FakeWindow::set_monitor(std::optional<platform::Monitor> monitor) {
  std::lock_guard lock(mutex_);
  monitor_ = monitor;
}

void FakeWindow::set_frame(platform::PhysicalSize frame) {
  std::lock_guard lock(mutex_);
  frame_ = frame;
}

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
  event.window = shared_from_this();
  event.kind = kind;
  event.address = url::parse(address);
  builder_.on_page_load(event);
  return true;
}

bool FakeWindow::fire_navigation(std::string_view address) {
  const auto target = url::parse(address);
  if (!target) return false;
  if (!builder_.on_navigation) return true;
  return builder_.on_navigation(*target);
}

void FakeWindow::fire_title_changed(const std::string& title) {
  if (builder_.on_title_changed) builder_.on_title_changed(shared_from_this(), title);
}

// --- FakeResponder --------------------------------------------------------------------

void FakeResponder::resolve_null() {
  std::lock_guard lock(mutex_);
  ++count_;
  if (!answer_) answer_ = Answer{true, {}};
  answered_.notify_all();
}

void FakeResponder::reject(std::string text) {
  std::lock_guard lock(mutex_);
  ++count_;
  if (!answer_) answer_ = Answer{false, std::move(text)};
  answered_.notify_all();
}

std::optional<FakeResponder::Answer> FakeResponder::answer() const {
  std::lock_guard lock(mutex_);
  return answer_;
}

std::optional<FakeResponder::Answer> FakeResponder::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  answered_.wait_for(lock, timeout, [&] { return answer_.has_value(); });
  return answer_;
}

int FakeResponder::answers_given() const {
  std::lock_guard lock(mutex_);
  return count_;
}

// --- FakeApp --------------------------------------------------------------------------

FakeApp::FakeApp(platform::AppSetup setup)
    : AppBase(std::exchange(setup.states, {})), setup_(std::move(setup)) {}

std::shared_ptr<FakeApp> FakeApp::create(platform::AppSetup setup) {
  return std::shared_ptr<FakeApp>(new FakeApp(std::move(setup)));
}

Status FakeApp::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return tovik::fail("the event loop has ended");
    if (hold_ || !on_main_thread()) {
      queue_.push_back(std::move(task));
      return ok_status();
    }
  }
  task();
  return ok_status();
}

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
  const bool taken = fake_window(builder.label) != nullptr;
  std::shared_ptr<FakeWindow> window;
  std::function<void(FakeWindow&)> configure;
  {
    std::lock_guard lock(mutex_);
    builds_.push_back(builder);
    if (build_failure_) return Result<platform::WindowRef>::failure(*build_failure_);
    if (taken) {
      return Result<platform::WindowRef>::failure("a window labelled `" + builder.label +
                                                  "` already exists");
    }
    window = std::make_shared<FakeWindow>(std::static_pointer_cast<FakeApp>(shared_from_this()),
                                          main_thread(), std::move(builder));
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
  if (monitor_failure_) return Answer::failure(*monitor_failure_);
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
  shortcut_calls_.push_back({ShortcutCall::Kind::Register, chord, !error});
  if (error) return tovik::fail(*error);
  if (std::find(registered_.begin(), registered_.end(), chord) == registered_.end()) {
    registered_.push_back(chord);
  }
  return ok_status();
}

Status FakeApp::unregister_shortcut(const KeyChord& chord) {
  std::lock_guard lock(mutex_);
  const auto error = failure_for(unregister_failures_, chord);
  shortcut_calls_.push_back({ShortcutCall::Kind::Unregister, chord, !error});
  if (error) return tovik::fail(*error);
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
  outcome.responder = std::make_shared<FakeResponder>();
  if (setup_.command_handler) {
    outcome.handled =
        setup_.command_handler(self(), {std::move(name), std::move(window), outcome.responder});
  }
  return outcome;
}

void FakeApp::window_destroyed(const std::string& label) {
  // Reported through the loop, as the real one reports it after the window has gone.
  auto app = self();
  (void)post([app, label] {
    app->fire_run_event({platform::RunEvent::Kind::WindowDestroyed, label});
  });
}

}  // namespace tovik::fake
