// Presses of the registered chord and the focus guard, on the fake backend with an
// injected clock.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "quick_fixture.hpp"
#include "support/fake_core.hpp"

namespace tovik::quick_search {
namespace {

using namespace std::chrono_literals;
using platform::ShortcutState;
using testing::break_lock;
using testing::ch;
using testing::QuickFixture;
using testing::since;

// The chord installed as registered in every test of this file; press() sends it by default.
constexpr std::string_view P = "Control+Alt+KeyP";

// Each test starts with quick search installed and on for P, and the main window already built, so
// builds() holds one entry before any press.
class ShortcutHandler : public QuickFixture {
 protected:
  void SetUp() override {
    QuickFixture::SetUp();
    quick_ = install([] {
      QuickFields f;
      f.keys = std::string(P);
      f.registered = ch(P);
      f.on = true;
      return f;
    }());
    main_ = build("main");
  }
  void press(std::string_view chord = P, ShortcutState state = ShortcutState::Pressed) {
    app_->press_shortcut(ch(chord), state);
  }
  // Opens the quick window through a press, then forgets what that did.
  std::shared_ptr<fake::FakeWindow> open_quick() {
    set_core_port(4567);
    press();
    auto quick = quick_window();
    // Once the window is known to exist, the guard that the opening press armed is cleared, so
    // later checks see only what the test itself arms.
    EXPECT_NE(quick, nullptr);
    *quick_->focus_guard.FOCUS_GUARD.lock() = std::nullopt;
    return quick;
  }
  // The installed quick-search state; tests reach its fields and focus_guard locks through it, to
  // break them or arm the guard.
  std::shared_ptr<QuickSearch> quick_;
  std::shared_ptr<fake::FakeWindow> main_;
  // How often a hook opened the quick window.
  int opened_ = 0;
};

TEST_F(ShortcutHandler, IgnoresOtherChordsReleasesAndABrokenLock) {
  set_core_port(4567);
  // Registered by us once, but its unregistration failed: still not ours to act on.
  ASSERT_TRUE(app_->register_shortcut(ch("Control+Alt+KeyK")).ok());
  press("Control+Alt+KeyK");
  press("Control+Alt+Shift+KeyP");
  press(P, ShortcutState::Released);
  EXPECT_EQ(app_->builds().size(), 1u) << "only main";

  // With the fields lock broken, a press of P neither opens a window nor arms the guard.
  break_lock(quick_->fields);
  press();
  EXPECT_EQ(app_->builds().size(), 1u);
  EXPECT_FALSE(guard_deadline().has_value());
}

TEST_F(ShortcutHandler, FirstPressWithPortOpensTheWindow) {
  set_core_port(4567);
  press();
  auto quick = quick_window();
  ASSERT_NE(quick, nullptr);
  EXPECT_TRUE(quick->focused());
  EXPECT_TRUE(quick->scripts().empty()) << "a new window gets no page hook";
  EXPECT_TRUE(guard_deadline().has_value());
}

// The state table of an existing quick window. A query that fails counts as no.
struct ExistingCase {
  const char* name;
  bool visible;
  bool focused;
  // When set, the fake answers this one query with an error, which the handler must treat as no.
  std::optional<fake::Query> failing;
  bool hides;
};

void PrintTo(const ExistingCase& c, std::ostream* os) {
  *os << c.name;
}

class PressOnExisting : public ShortcutHandler,
                        public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(PressOnExisting, HidesOrShowsAgain) {
  const ExistingCase& c = GetParam();
  auto quick = open_quick();
  if (!c.visible) {
    ASSERT_TRUE(quick->hide().ok());
  }
  quick->set_focused(c.focused);
  if (c.failing) quick->fail(*c.failing, "no answer");
  // Marks where the press's own calls start, so since() leaves out those made while opening.
  const std::size_t calls_before = quick->calls().size();

  press();

  EXPECT_EQ(app_->builds().size(), 2u) << "never a second quick window";
  // Only a window that is both visible and focused, with both queries answering, is hidden; every
  // other row shows it again.
  if (c.hides) {
    EXPECT_EQ(since(quick->calls(), calls_before), std::vector<std::string>{"hide"});
    EXPECT_TRUE(quick->scripts().empty());
    EXPECT_FALSE(guard_deadline().has_value());
  } else {
    // Placed again under the pointer (no monitors here: centred), shown, focused, told.
    EXPECT_EQ(since(quick->calls(), calls_before),
              (std::vector<std::string>{"center", "show", "focus"}));
    EXPECT_EQ(quick->scripts(),
              std::vector<std::string>{"window.__tovikQuickSearch && window.__tovikQuickSearch()"});
    // Showing the window again arms the guard for kFocusGuardSpan from the fake clock's now.
    EXPECT_EQ(guard_deadline(), fake_now() + kFocusGuardSpan);
    EXPECT_TRUE(quick->visible());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PressOnExisting,
    ::testing::Values(ExistingCase{"hidden", false, false, std::nullopt, false},
                      ExistingCase{"visible_unfocused", true, false, std::nullopt, false},
                      ExistingCase{"visible_focused", true, true, std::nullopt, true},
                      ExistingCase{"visibility_unknown", true, true, fake::Query::Visible, false},
                      ExistingCase{"focus_unknown", true, true, fake::Query::Focused, false}),
    [](const ::testing::TestParamInfo<ExistingCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(ShortcutHandler, ShowStepsGoOnAfterFailures) {
  auto quick = open_quick();
  ASSERT_TRUE(quick->hide().ok());
  // Every show step and the page script are refused by the fake.
  for (fake::Op op : {fake::Op::Center, fake::Op::Show, fake::Op::Focus, fake::Op::Eval}) {
    quick->fail(op, "refused");
  }
  const std::size_t calls_before = quick->calls().size();
  press();
  // Each step is still tried in order after the one before it failed, and the script still counts
  // as sent.
  EXPECT_EQ(since(quick->calls(), calls_before),
            (std::vector<std::string>{"center", "show", "focus"}));
  EXPECT_EQ(quick->scripts().size(), 1u);
}

// --- no core page yet: a ticket first ---

TEST_F(ShortcutHandler, FirstPressWithoutPortFetchesATicket) {
  shell::testing::FakeCore core;
  auto shell = core.make_shell();
  hooks_.shell = shell;
  // No port is set here, so the press must ask the core for a ticket, and this queued reply is
  // what it gets.
  core.answer("ok 4567 0123abcd\n");

  press();
  // The window appears only after the ticket reply is handled, so the app's loop runs until it
  // exists.
  ASSERT_TRUE(app_->run_until([&] { return quick_window() != nullptr; }));

  EXPECT_EQ(core.drain_requests(), "ticket\n");
  EXPECT_EQ(shell->CORE_PORT.load(), 4567);
  // The quick window starts at the core's desktop page on the loopback address, with the port the
  // reply gave.
  EXPECT_EQ(std::get<url::Url>(app_->builds().back().start).href(),
            "http://127.0.0.1:4567/desktop");
  EXPECT_TRUE(quick_window()->scripts().empty()) << "no __tovikQuickSearch on open";
  EXPECT_FALSE(shell->pending_token.lock()->has_value()) << "the token is not kept";
}

TEST_F(ShortcutHandler, FailedTicketOpensNothing) {
  shell::testing::FakeCore core;
  auto shell = core.make_shell();
  hooks_.shell = shell;
  // Stands in for the open step so the test counts opens without building a window.
  const auto count_open = [this](const platform::AppHandle&) { ++opened_; };

  // An err reply opens nothing and leaves the port at 0.
  core.answer("err the core is busy\n");
  open_quick_after_ticket(app_, shell, count_open);
  EXPECT_EQ(opened_, 0);
  EXPECT_EQ(shell->CORE_PORT.load(), 0);

  core.answer("ok 4567 0123abcd\n");
  open_quick_after_ticket(app_, shell, count_open);
  EXPECT_EQ(opened_, 1);
  EXPECT_EQ(shell->CORE_PORT.load(), 4567);
  // One request per call: the failed answer is not remembered, and the next call asks again.
  EXPECT_EQ(core.drain_requests(), "ticket\nticket\n");
}

TEST_F(ShortcutHandler, TwoEarlyPressesMakeOneWindow) {
  shell::testing::FakeCore core;
  hooks_.shell = core.make_shell();
  core.answer("ok 4567 0123abcd\nok 4567 4567abcd\n");
  press();
  press();
  // Two replies are queued, one for each press; the loop runs until three builds are recorded in
  // all, and the live windows must still be main and one quick window.
  ASSERT_TRUE(app_->run_until([&] { return app_->builds().size() == 3; }));
  EXPECT_EQ(app_->windows().size(), 2u) << "main and one quick window";
}

// --- run events ---

TEST_F(ShortcutHandler, DestroyingMainDestroysQuick) {
  auto quick = open_quick();
  auto other = build("other");
  // Destroying a window that is not main leaves the quick window alone.
  ASSERT_TRUE(other->destroy().ok());
  EXPECT_FALSE(quick->destroyed());
  ASSERT_TRUE(main_->destroy().ok());
  EXPECT_TRUE(quick->destroyed());
}

TEST_F(ShortcutHandler, FocusGuardGivesTheFocusBackOnceWithinItsSpan) {
  auto quick = open_quick();
  ASSERT_TRUE(quick->hide().ok());
  press();  // shown again: armed
  // One second is within the 1.5 s span pinned by the timing test, so main gaining focus hands
  // focus back to the quick window.
  advance(1s);
  app_->fire_focus(main_, true);
  EXPECT_TRUE(quick->focused());
  EXPECT_FALSE(guard_deadline().has_value()) << "spent";

  advance(200ms);
  // 200 ms later, still inside the span, a second focus gain does nothing because the first one
  // spent the guard.
  quick->set_focused(false);
  app_->fire_focus(main_, true);
  EXPECT_FALSE(quick->focused());
}

TEST_F(ShortcutHandler, FocusGuardTiming) {
  struct Case {
    std::chrono::nanoseconds after;
    bool refocus;
  };
  // The span is 1.5 s with an exclusive end: one nanosecond before it the focus comes back, and at
  // exactly 1500 ms it does not.
  const Case cases[] = {{0ns, true}, {1499999999ns, true}, {1500ms, false}, {2s, false}};
  auto quick = open_quick();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after.count());
    // Re-armed each round, since every focus gain of another window takes the deadline whether or
    // not it acts.
    arm_focus_guard(quick_->focus_guard);
    quick->set_focused(false);
    advance(c.after);
    app_->fire_focus(main_, true);
    EXPECT_EQ(quick->focused(), c.refocus);
    EXPECT_FALSE(guard_deadline().has_value()) << "taken early or late";
  }
}

// The guard neither focuses nor shows a hidden quick window, yet the guard is still spent.
TEST_F(ShortcutHandler, FocusGuardLeavesAHiddenQuickWindowAlone) {
  auto quick = open_quick();
  arm_focus_guard(quick_->focus_guard);
  ASSERT_TRUE(quick->hide().ok());
  advance(100ms);
  app_->fire_focus(main_, true);
  EXPECT_FALSE(quick->focused());
  EXPECT_FALSE(quick->visible());
  EXPECT_FALSE(guard_deadline().has_value());

  // A visibility query that fails counts as hidden.
  ASSERT_TRUE(quick->show().ok());
  quick->fail(fake::Query::Visible, "no answer");
  arm_focus_guard(quick_->focus_guard);
  app_->fire_focus(main_, true);
  EXPECT_FALSE(quick->focused());
}

TEST_F(ShortcutHandler, OnlyOtherWindowsGainingFocusSpendTheGuard) {
  auto quick = open_quick();
  arm_focus_guard(quick_->focus_guard);
  const auto armed = guard_deadline();
  // None of these is another window gaining focus, so the deadline stays exactly as armed.
  app_->fire_focus(quick, true);   // the quick window itself
  app_->fire_focus(main_, false);  // focus lost
  app_->fire_run_event({platform::RunEvent::Kind::Other, "main"});
  app_->fire_run_event({platform::RunEvent::Kind::WindowDestroyed, "other"});
  EXPECT_EQ(guard_deadline(), armed);

  // A new arming replaces the pending deadline.
  advance(1s);
  arm_focus_guard(quick_->focus_guard);
  EXPECT_EQ(guard_deadline(), fake_now() + kFocusGuardSpan);
  advance(1s);  // 2 s after the first arming, 1 s after the second
  quick->set_focused(false);
  app_->fire_focus(main_, true);
  // Main's focus gain comes 1 s into the second arming's span, so focus returns even though the
  // first deadline has passed.
  EXPECT_TRUE(quick->focused());
}

// --- a broken focus-guard lock, before or after arming: arming writes nothing and focus
// events do nothing, while shows and opens go on ---

// With a known core port, so that a press shows the quick window at once.
class BrokenFocusGuard : public ShortcutHandler {
 protected:
  void SetUp() override {
    ShortcutHandler::SetUp();
    set_core_port(4567);
  }
};

TEST_F(BrokenFocusGuard, StillShowsAndOpens) {
  // The focus-guard lock is broken before any arming.
  break_lock(quick_->focus_guard.FOCUS_GUARD);

  press();
  auto quick = quick_window();
  ASSERT_NE(quick, nullptr);
  EXPECT_FALSE(guard_deadline().has_value()) << "arming wrote nothing";

  quick->set_focused(false);
  // With the lock broken, a focus gain cannot act, so focus stays lost.
  app_->fire_focus(main_, true);
  EXPECT_FALSE(quick->focused());

  ASSERT_TRUE(quick->hide().ok());
  // Shows go on regardless: the window ends visible and focused with one page script, since the
  // first open sent none.
  press();
  EXPECT_TRUE(quick->visible());
  EXPECT_TRUE(quick->focused());
  EXPECT_EQ(quick->scripts().size(), 1u);
}

// The lock breaks while a deadline is pending: the focus gain that follows must neither
// act on that deadline nor take it.
TEST_F(BrokenFocusGuard, BrokenAfterArmingGivesNoFocusBack) {
  press();
  auto quick = quick_window();
  ASSERT_NE(quick, nullptr);
  const auto armed = guard_deadline();
  ASSERT_TRUE(armed.has_value());
  // Breaking the lock after the press leaves the armed deadline in place.
  break_lock(quick_->focus_guard.FOCUS_GUARD);

  quick->set_focused(false);
  app_->fire_focus(main_, true);
  EXPECT_FALSE(quick->focused());
  EXPECT_EQ(guard_deadline(), armed) << "a broken lock takes nothing";
}

}  // namespace
}  // namespace tovik::quick_search
