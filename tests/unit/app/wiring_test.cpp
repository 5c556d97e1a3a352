// The shell's wiring as start-up makes it: every hook reaches what it must, in order.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_setup.hpp"
#include "quick_search/shortcut.hpp"
#include "quick_search/state.hpp"
#include "support/fake_core.hpp"
#include "support/temp_home.hpp"
#include "tovik/fake/fake_app.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kStatePush = "window.__tovikQuickSearchState && ";
const std::string kRoutes = "http://127.0.0.1:8123/__tovik-shell/quick-search/";

std::size_t state_pushes(const fake::FakeWindow& window) {
  std::size_t n = 0;
  for (const std::string& script : window.scripts()) n += script.starts_with(kStatePush);
  return n;
}

// A fresh home whose setting turns quick search on, and an application wired on a shell
// whose core is a pipe pair.
class Wiring : public quick_search::testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    dev_build_.emplace("TOVIK_DEV_BUILD", std::nullopt);
    quick_search::testing::write_file(settings(), "on Control+Alt+KeyP\n");
    app_ = fake::FakeApp::create(shell_app_setup(shell_));
  }
  void TearDown() override {
    shell::testing::wait_until_idle(*shell_);
    dev_build_.reset();
    TempHome::TearDown();
  }

  KeyChord saved_chord() const { return *quick_search::parse_shortcut("Control+Alt+KeyP"); }

  std::optional<quick_search::testing::ScopedEnv> dev_build_;
  shell::testing::FakeCore core_;
  std::shared_ptr<shell::Shell> shell_ = core_.make_shell();
  std::shared_ptr<fake::FakeApp> app_;
};

TEST_F(Wiring, QuickSearchStandsBeforeTheMainWindowIsBuilt) {
  // What a page in the new window could ask for must already be there.
  std::vector<KeyChord> registered_at_build;
  bool state_at_build = false;
  app_->on_window_built([&](fake::FakeWindow&) {
    registered_at_build = app_->registered_shortcuts();
    state_at_build = app_->state<quick_search::QuickSearch>() != nullptr;
  });
  ASSERT_TRUE(app_->start().ok());
  ASSERT_EQ(app_->builds().size(), 1u);
  EXPECT_EQ(app_->builds()[0].label, "main");
  EXPECT_TRUE(state_at_build);
  EXPECT_EQ(registered_at_build, std::vector{saved_chord()});
}

TEST_F(Wiring, TheShellStateIsTheOneTheHooksTalkThrough) {
  ASSERT_TRUE(app_->start().ok());
  EXPECT_EQ(app_->state<shell::Shell>(), shell_);

  // The one command reaches the core through it.
  auto connect = app_->invoke_command("connect", app_->fake_window("main"));
  EXPECT_TRUE(connect.handled);
  EXPECT_EQ(core_.read_request(), "ticket\n");
  core_.answer("ok 8123 abc\n");
  ASSERT_TRUE(connect.responder->wait());
  EXPECT_FALSE(app_->invoke_command("browser", app_->fake_window("main")).handled);

  // So does the menu's browser event.
  app_->fire_menu_event("browser");
  EXPECT_EQ(core_.read_request(), "browser\n");
  core_.answer("ok\n");
}

TEST_F(Wiring, EveryWindowHandsTheCorePagesRequestsToQuickSearch) {
  ASSERT_TRUE(app_->start().ok());
  shell_->CORE_PORT.store(8123);
  auto main = app_->fake_window("main");
  EXPECT_FALSE(main->fire_navigation(kRoutes + "state"));
  EXPECT_EQ(state_pushes(*main), 1u);

  // A press of the saved chord opens the quick window with the same hooks.
  app_->press_shortcut(saved_chord());
  auto quick = app_->fake_window("quick");
  ASSERT_TRUE(quick);
  EXPECT_TRUE(app_->builds().back().on_page_load);
  EXPECT_FALSE(quick->fire_navigation(kRoutes + "state"));
  EXPECT_EQ(state_pushes(*main), 2u);
  EXPECT_FALSE(quick->fire_navigation(kRoutes + "hide"));
  EXPECT_FALSE(quick->visible());

  // A release is no press: the hidden window stays hidden.
  app_->press_shortcut(saved_chord(), platform::ShortcutState::Released);
  EXPECT_FALSE(quick->visible());
}

}  // namespace
}  // namespace tovik
