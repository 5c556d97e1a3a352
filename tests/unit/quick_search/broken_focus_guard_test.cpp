// A focus guard whose lock is broken: arming writes nothing and focus events do nothing,
// while shows and opens go on.

#include <gtest/gtest.h>

#include "quick_fixture.hpp"

namespace tovik::quick_search {
namespace {

using testing::break_lock;
using testing::ch;
using testing::QuickFixture;

TEST_F(QuickFixture, BrokenFocusGuardStillShowsAndOpens) {
  QuickFields f;
  f.keys = "Control+Alt+KeyP";
  f.registered = ch(f.keys);
  f.on = true;
  auto state = install(f);
  auto main = build("main");
  set_core_port(4567);
  break_lock(state->focus_guard.FOCUS_GUARD);

  app_->press_shortcut(ch(f.keys), platform::ShortcutState::Pressed);
  auto quick = quick_window();
  ASSERT_NE(quick, nullptr);
  EXPECT_FALSE(guard_deadline().has_value()) << "arming wrote nothing";

  quick->set_focused(false);
  app_->fire_focus(main, true);
  EXPECT_FALSE(quick->focused());

  ASSERT_TRUE(quick->hide().ok());
  app_->press_shortcut(ch(f.keys), platform::ShortcutState::Pressed);
  EXPECT_TRUE(quick->visible());
  EXPECT_TRUE(quick->focused());
  EXPECT_EQ(quick->scripts().size(), 1u);
}

}  // namespace
}  // namespace tovik::quick_search
