// The "browser" request: its answers and the menu events that start it.

#include <gtest/gtest.h>

#include "app_setup.hpp"
#include "shell/browser.hpp"
#include "shell/core_link.hpp"
#include "support/fake_core.hpp"
#include "tovik/fake/fake_app.hpp"

namespace tovik::shell {
namespace {

using namespace std::chrono_literals;

// Success is exactly "ok" followed by nothing or only whitespace, including CR, U+3000 and U+00A0.
// An error is "err", one space, then text, which is returned in full without trimming. Any other
// shape, such as case changes, a leading space, a tab after err, or an empty text, becomes
// kCoreLinkFailure.
TEST(BrowserAnswer, Table) {
  struct Case {
    std::string answer;
    std::optional<std::string> error;  // nullopt: success
  };
  const std::string link(kCoreLinkFailure);
  const Case cases[] = {
      {"ok\n", std::nullopt},
      {"ok \t \r\n", std::nullopt},
      {"ok\u3000\u00a0\n", std::nullopt},
      {"ok", std::nullopt},
      {" ok\n", link},
      {"OK\n", link},
      {"ok go\n", link},
      {"err something broke\r\n", "something broke"},
      {"err " + std::string(400, 'x') + "\n", std::string(400, 'x')},  // no length cut
      {"err   \n", link},                                              // trims to "err"
      {"err\n", link},
      {"errX broke\n", link},
      {"err\tbroke\n", link},
      {"okay\n", link},
      {"\n", link},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto outcome = judge_browser_answer(c.answer);
    if (c.error) {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error(), *c.error);
    } else {
      EXPECT_TRUE(outcome.ok()) << outcome.error();
    }
  }
}

// Each call sends exactly one "browser\n" request. An empty answer in the table stands for the
// core closing its end, which fails the channel itself.
TEST(BrowserRequest, OneExchangeAndTheJudgementOfItsAnswer) {
  struct Case {
    std::string answer;                // what the core sends; empty: it closes its end
    std::optional<std::string> error;  // nullopt: success
  };
  const std::string link(kCoreLinkFailure);
  const Case cases[] = {
      {"ok\r\n", std::nullopt},
      {"err no browser\n", "no browser"},
      {"OK\n", link},
      {"", link},  // the channel itself fails
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    testing::FakeCore core;
    auto shell = core.make_shell();
    if (c.answer.empty()) {
      core.close_answers();
    } else {
      core.answer(c.answer);
    }
    const Status outcome = request_browser(shell);
    EXPECT_EQ(core.drain_requests(), "browser\n");
    if (c.error) {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error(), *c.error);
    } else {
      EXPECT_TRUE(outcome.ok()) << outcome.error();
    }
  }
}

// The app is built with the full shell_app_setup, so menu events reach the same handlers the app
// uses.
class BrowserMenu : public ::testing::Test {
 protected:
  void SetUp() override { app = fake::FakeApp::create(shell_app_setup(shell)); }
  testing::FakeCore core;
  std::shared_ptr<Shell> shell = core.make_shell();
  std::shared_ptr<fake::FakeApp> app;
};

// Both events fire before any answer arrives. The second request can only be read after the first
// answer, because exchanges on the channel do not overlap. Neither outcome touches the pending
// token.
TEST_F(BrowserMenu, EachBrowserEventSendsOneRequest) {
  app->fire_menu_event("browser");
  app->fire_menu_event("browser");
  EXPECT_EQ(core.read_request(), "browser\n");
  core.answer("ok\n");
  EXPECT_EQ(core.read_request(), "browser\n");
  core.answer("err no browser\n");
  // No third request comes, and nothing in the shell changed.
  EXPECT_FALSE(core.has_request(200ms));
  testing::wait_until_idle(*shell);
  EXPECT_FALSE(shell->pending_token.lock()->has_value());
}

// Only the exact, case-sensitive id "browser" sends a request.
TEST_F(BrowserMenu, OtherIdsSendNothing) {
  for (const char* id : {"Browser", "browser ", "BROWSER", "", "quit"}) app->fire_menu_event(id);
  EXPECT_FALSE(core.has_request(200ms));
}

// The console check counts its calls and reports a console. The request runs in the background, so
// the test polls for up to ten seconds until the check has run once. It then confirms that nothing
// was written to the core.
TEST_F(BrowserMenu, AConsoleGetsNoRequest) {
  testing::FakeCore console_core;
  auto asked = std::make_shared<std::atomic<int>>(0);
  auto console_shell = std::make_shared<Shell>(CoreStreams(console_core.ends([asked] {
    ++*asked;
    return true;
  })));
  auto console_app = fake::FakeApp::create(shell_app_setup(console_shell));
  console_app->fire_menu_event("browser");
  for (int i = 0; i < 1000 && asked->load() == 0; ++i) std::this_thread::sleep_for(10ms);
  testing::wait_until_idle(*console_shell);
  EXPECT_EQ(asked->load(), 1);
  EXPECT_FALSE(console_core.has_request(100ms));
}

}  // namespace
}  // namespace tovik::shell
