// A focus guard whose lock is broken, before or after arming: arming writes nothing and
// focus events do nothing, while shows and opens go on.

#include <gtest/gtest.h>

#include "quick_fixture.hpp"

namespace tovik::quick_search {
namespace {

using testing::break_lock;
using testing::ch;
using testing::QuickFixture;

// Quick search switched on with its chord registered, a main window, and a known core
// port, so that a press shows the quick window at once.
class BrokenFocusGuard : public QuickFixture {
 protected:
  static constexpr std::string_view kKeys = "Control+Alt+KeyP";

  void SetUp() override {
    QuickFixture::SetUp();
    QuickFields f;
    f.keys = std::string(kKeys);
    f.registered = ch(kKeys);
    f.on = true;
    state_ = install(f);
    main_ = build("main");
    set_core_port(4567);
  }
  void press() { app_->press_shortcut(ch(kKeys), platform::ShortcutState::Pressed); }

  std::shared_ptr<QuickSearch> state_;
  std::shared_ptr<fake::FakeWindow> main_;
};

TEST_F(BrokenFocusGuard, StillShowsAndOpens) {
  break_lock(state_->focus_guard.FOCUS_GUARD);

  press();
  auto quick = quick_window();
  ASSERT_NE(quick, nullptr);
  EXPECT_FALSE(guard_deadline().has_value()) << "arming wrote nothing";

  quick->set_focused(false);
  app_->fire_focus(main_, true);
  EXPECT_FALSE(quick->focused());

  ASSERT_TRUE(quick->hide().ok());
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
  break_lock(state_->focus_guard.FOCUS_GUARD);

  quick->set_focused(false);
  app_->fire_focus(main_, true);
  EXPECT_FALSE(quick->focused());
  EXPECT_EQ(guard_deadline(), armed) << "a broken lock takes nothing";
}

}  // namespace
}  // namespace tovik::quick_search
