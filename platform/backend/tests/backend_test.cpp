// The part every backend shares: the checks a window operation passes before the backend
// is asked, and the state registry.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "tovik/backend/state_registry.hpp"
#include "tovik/backend/window_base.hpp"

namespace tovik::platform::backend {
namespace {

// A request as the base described it, its words copied.
struct Heard {
  std::variant<Op, Query> what;
  // A std::string rather than a view, since the base's words die when the call returns and the
  // test compares them afterwards.
  std::optional<std::string> argument;
};

// A backend whose every operation only notes that it was reached, and that notes every
// request it hears of.
class ProbeWindow final : public WindowBase {
 public:
  explicit ProbeWindow(std::thread::id main_thread) : WindowBase("probe", main_thread) {}
  using WindowBase::mark_gone;

  // One entry per requested() call, in order; the tests expect exactly one per operation.
  std::vector<Heard> heard;
  // Names of the *_impl methods reached; empty when the base refused the request.
  std::vector<std::string> reached;
  // When set, every *_impl fails with this error instead of succeeding.
  std::optional<Error> impl_failure;

 private:
  void requested(const Request& request) override {
    heard.push_back({request.what, request.argument ? std::optional<std::string>(*request.argument)
                                                    : std::nullopt});
  }

  // Records the reach before failing, so a backend that was reached but failed still shows up in
  // reached.
  Status note(const char* op) {
    reached.emplace_back(op);
    if (impl_failure) return Failure{*impl_failure};
    return ok_status();
  }
  template <typename T>
  Result<T> answer(const char* op, T value) {
    // Queries fail through the same note(), so impl_failure covers both kinds of operation.
    if (Status s = note(op); !s.ok()) return Failure{s.error()};
    return value;
  }

  Status eval_impl(std::string) override { return note("eval"); }
  Status navigate_impl(const url::Url&) override { return note("navigate"); }
  Status show_impl() override { return note("show"); }
  Status hide_impl() override { return note("hide"); }
  Status destroy_impl() override { return note("destroy"); }
  Status set_focus_impl() override { return note("set_focus"); }
  Status set_title_impl(std::string) override { return note("set_title"); }
  Status set_inner_size_impl(PhysicalSize) override { return note("set_inner_size"); }
  Status set_position_impl(PhysicalPosition) override { return note("set_position"); }
  Status center_impl() override { return note("center"); }
  Result<bool> is_visible_impl() override { return answer("is_visible", true); }
  Result<bool> is_focused_impl() override { return answer("is_focused", true); }
  Result<std::optional<Monitor>> current_monitor_impl() override {
    return answer("current_monitor", std::optional<Monitor>());
  }
  Result<PhysicalSize> outer_size_impl() override {
    return answer("outer_size", PhysicalSize{3, 4});
  }
  Result<PhysicalSize> inner_size_impl() override {
    return answer("inner_size", PhysicalSize{1, 2});
  }
};

// Reduces a query's Result to a Status so queries and commands fit the one Operation table.
template <typename T>
Status as_status(const Result<T>& result) {
  if (!result.ok()) return Failure{result.error()};
  return ok_status();
}

struct Operation {
  const char* name;
  bool any_thread;  // allowed off the main thread
  std::function<Status(Window&)> call;
  // How the base describes the request to its backend.
  std::variant<Op, Query> what;
  // The words requested() is expected to hear, nullopt where the operation takes none.
  std::optional<std::string> argument;
};

// Ten commands and five queries, each paired with the request the base should describe; built once
// and shared by the tests.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> all = {
      {"eval", true, [](Window& w) { return w.eval("1"); }, Op::Eval, "1"},
      {"navigate", true,
       [](Window& w) { return w.navigate(url::parse("https://example.com/").value()); },
       Op::Navigate, "https://example.com/"},
      {"show", false, [](Window& w) { return w.show(); }, Op::Show, std::nullopt},
      {"hide", false, [](Window& w) { return w.hide(); }, Op::Hide, std::nullopt},
      {"destroy", false, [](Window& w) { return w.destroy(); }, Op::Destroy, std::nullopt},
      {"set_focus", false, [](Window& w) { return w.set_focus(); }, Op::Focus, std::nullopt},
      {"set_title", false, [](Window& w) { return w.set_title("t"); }, Op::Title, "t"},
      {"set_inner_size", false,
       [](Window& w) {
         return w.set_inner_size({1264, 641});
       },
       Op::InnerSize, "1264x641"},
      {"set_position", false,
       [](Window& w) {
         // A negative x checks that the sign survives into the words "-8,0".
         return w.set_position({-8, 0});
       },
       Op::Position, "-8,0"},
      {"center", false, [](Window& w) { return w.center(); }, Op::Center, std::nullopt},
      {"is_visible", false, [](Window& w) { return as_status(w.is_visible()); }, Query::Visible,
       std::nullopt},
      {"is_focused", false, [](Window& w) { return as_status(w.is_focused()); }, Query::Focused,
       std::nullopt},
      {"current_monitor", false, [](Window& w) { return as_status(w.current_monitor()); },
       Query::Monitor, std::nullopt},
      {"outer_size", false, [](Window& w) { return as_status(w.outer_size()); }, Query::OuterSize,
       std::nullopt},
      {"inner_size", false, [](Window& w) { return as_status(w.inner_size()); }, Query::InnerSize,
       std::nullopt},
  };
  return all;
}

// Must match the base's message word for word.
constexpr const char* kOffMainThread = "window operations must run on the main thread";
// The label comes from ProbeWindow's constructor, "probe".
constexpr const char* kGone = "the window 'probe' has been destroyed";

// Runs every operation in each of the four combinations of thread and liveness, checking that the
// description always comes first and that the backend is reached only when no error is expected.
TEST(WindowBase, OperationsReachTheBackendOnlyPastTheirChecks) {
  struct Case {
    const char* what;
    bool from_main_thread;
    bool alive;
    // The failure of a main-thread-only operation, and of one allowed anywhere; nullptr
    // where the backend is reached.
    const char* main_only_error;
    const char* any_thread_error;
  };
  // Off the main thread, a gone window reports the thread error for main-only operations because
  // the thread check runs first, while eval and navigate report the window gone.
  const Case cases[] = {
      {"main thread, live window", true, true, nullptr, nullptr},
      {"other thread, live window", false, true, kOffMainThread, nullptr},
      {"main thread, window gone", true, false, kGone, kGone},
      {"other thread, window gone", false, false, kOffMainThread, kGone},
  };
  for (const Case& c : cases) {
    for (const Operation& op : operations()) {
      SCOPED_TRACE(std::string(c.what) + ": " + op.name);
      // A fresh window per case, so heard and reached start empty and the window is alive.
      ProbeWindow window(std::this_thread::get_id());
      if (!c.alive) {
        // mark_gone() returns true only for the call that flips alive_, so this also checks that
        // the window started alive.
        ASSERT_TRUE(window.mark_gone());
      }
      std::optional<Status> result;
      if (c.from_main_thread) {
        result = op.call(window);
      } else {
        // join() comes before result is read, so the optional is written and visible before the
        // checks below.
        std::thread([&] { result = op.call(window); }).join();
      }
      // Described to the backend first, whether or not it then passes.
      ASSERT_EQ(window.heard.size(), 1u);
      EXPECT_EQ(window.heard[0].what, op.what);
      EXPECT_EQ(window.heard[0].argument, op.argument);
      // For example, show() from another thread on a live window expects kOffMainThread, while
      // eval() in that case expects success.
      const char* expected = op.any_thread ? c.any_thread_error : c.main_only_error;
      if (expected == nullptr) {
        EXPECT_TRUE(result->ok()) << result->error();
        EXPECT_EQ(window.reached, std::vector<std::string>{op.name});
      } else {
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error(), expected);
        EXPECT_TRUE(window.reached.empty());
      }
    }
  }
}

// On the main thread of a live window, the backend's values and errors pass through the base
// unchanged, for queries as well as commands.
TEST(WindowBase, TheBackendsAnswerComesBackUnchanged) {
  ProbeWindow window(std::this_thread::get_id());
  EXPECT_EQ(window.label(), "probe");
  EXPECT_EQ(window.inner_size().value(), (PhysicalSize{1, 2}));
  EXPECT_EQ(window.outer_size().value(), (PhysicalSize{3, 4}));
  // From here every *_impl fails, so each of the fifteen operations must return this exact
  // message.
  window.impl_failure = "refused by the toolkit";
  for (const Operation& op : operations()) {
    Status status = op.call(window);
    ASSERT_FALSE(status.ok()) << op.name;
    EXPECT_EQ(status.error(), "refused by the toolkit") << op.name;
  }
}

// The exchange in mark_gone() hands true to the first call only; the second sees alive_ already
// false.
TEST(WindowBase, AWindowIsMarkedGoneOnce) {
  ProbeWindow window(std::this_thread::get_id());
  EXPECT_TRUE(window.alive());
  EXPECT_TRUE(window.mark_gone());
  EXPECT_FALSE(window.mark_gone());
  EXPECT_FALSE(window.alive());
}

struct First {};
struct Second {};

TEST(StateRegistry, HoldsOneObjectPerTypeAndTheFirstStays) {
  auto a = std::make_shared<int>(1);
  auto b = std::make_shared<int>(2);
  auto c = std::make_shared<int>(3);
  // Two initial entries for First: the constructor's emplace keeps a and drops b.
  StateRegistry registry({{typeid(First), a}, {typeid(First), b}});
  EXPECT_EQ(registry.find(typeid(First)), a);
  EXPECT_EQ(registry.find(typeid(Second)), nullptr);
  EXPECT_FALSE(registry.add(typeid(First), c));
  EXPECT_EQ(registry.find(typeid(First)), a);
  EXPECT_TRUE(registry.add(typeid(Second), c));
  EXPECT_EQ(registry.find(typeid(Second)), c);
}

// Eight threads add different objects under one type at once; the lock must let exactly one add
// succeed, and the object kept must be that winner's.
TEST(StateRegistry, OfRacingAddsOfOneTypeExactlyOneWins) {
  StateRegistry registry;
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<int>> objects;
  for (int i = 0; i < kThreads; ++i) objects.push_back(std::make_shared<int>(i));
  std::atomic<int> wins{0};
  std::atomic<int> winner{-1};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Only the thread whose add returns true records itself, so winner names the object kept.
      if (registry.add(typeid(First), objects[i])) {
        ++wins;
        winner = i;
      }
      // Every reader sees some registered object, never a torn one.
      EXPECT_NE(registry.find(typeid(First)), nullptr);
    });
  }
  // Joining every thread first makes wins and winner final before they are checked.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins.load(), 1);
  ASSERT_GE(winner.load(), 0);
  EXPECT_EQ(registry.find(typeid(First)), objects[winner.load()]);
}

}  // namespace
}  // namespace tovik::platform::backend
