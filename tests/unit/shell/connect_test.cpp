// The connect command end to end on the fake backend, with a pipe standing in for the core.

#include <gtest/gtest.h>

#include <stdexcept>

#include "app_setup.hpp"
#include "shell/connect.hpp"
#include "shell/window_builder.hpp"
#include "support/break_lock.hpp"
#include "support/fake_core.hpp"
#include "tovik/fake/fake_app.hpp"

namespace tovik::shell {
namespace {

using testing::FakeCore;

// Each test gets a main window built through the same window builder and full app setup that the
// app uses.
class Connect : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = core_.make_shell();
    app_ = fake::FakeApp::create(shell_app_setup(shell_));
    const WindowHooks hooks{shell_, [](const platform::AppHandle&, QuickAction) {}};
    auto built = app_->build_window(
        shell_window_builder(app_, hooks, "main", platform::AppPage{"index.html"}));
    ASSERT_TRUE(built.ok());
    main_ = app_->fake_window("main");
  }

  // Starts a connect call and answers its one ticket request.
  std::optional<fake::FakeResponder::Answer> call_and_answer(std::string_view answer) {
    // The ticket request has to be read before the answer is queued, and the responder then gives
    // back how the command settled.
    auto outcome = app_->invoke_command("connect", main_);
    EXPECT_TRUE(outcome.handled);
    EXPECT_EQ(core_.read_request(), "ticket\n");
    core_.answer(answer);
    return outcome.responder->wait();
  }

  std::optional<std::string> pending() { return *shell_->pending_token.lock(); }

  FakeCore core_;
  std::shared_ptr<Shell> shell_;
  std::shared_ptr<fake::FakeApp> app_;
  std::shared_ptr<fake::FakeWindow> main_;
};

// A ticket with CRLF is accepted. It sets CORE_PORT to 8080, keeps the token pending for the page
// to come, and sends the window to /desktop on that port.
TEST_F(Connect, GoodTicketKeepsTheTokenAndMovesTheWindow) {
  auto answer = call_and_answer("ok 8080 0123abcd.ef\r\n");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->resolved);
  EXPECT_EQ(shell_->CORE_PORT.load(), 8080);
  EXPECT_EQ(pending(), "0123abcd.ef");
  EXPECT_EQ(main_->navigations(), std::vector<std::string>{"http://127.0.0.1:8080/desktop"});
}

// CORE_PORT starts at 4000 so the checks after the loop can prove that none of the five failures
// changed it. All cases share one shell.
TEST_F(Connect, FailedTicketsRejectWithTheirTextAndChangeNothing) {
  shell_->CORE_PORT.store(4000);
  const std::pair<const char*, const char*> cases[] = {
      {"err Tovik is updating\n", "Tovik is updating"},
      {"ok 80 ABC\n", "Tovik sent an unreadable answer."},
      {"hello\n", "Open Tovik from the Tovik app."},
      // Read past a missing blank, these would send the window to port 80 or 8080 with the
      // page's token.
      {"ok8080 0123abcd.ef\n", "Open Tovik from the Tovik app."},
      {"okX8080 0123abcd.ef\n", "Open Tovik from the Tovik app."},
  };
  for (auto [line, text] : cases) {
    auto answer = call_and_answer(line);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->resolved);
    EXPECT_EQ(answer->text, text);
  }
  EXPECT_EQ(shell_->CORE_PORT.load(), 4000);
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_TRUE(main_->navigations().empty());
}

// Each accepted ticket overwrites the pending token.
TEST_F(Connect, LastStoredTokenWins) {
  EXPECT_TRUE(call_and_answer("ok 8080 aaaa\n")->resolved);
  EXPECT_TRUE(call_and_answer("ok 8080 bbbb\n")->resolved);
  EXPECT_EQ(pending(), "bbbb");
}

// The steps run in order: store the port, store the token, then navigate. A failed token store
// rejects with the link text and stops before the navigation.
TEST_F(Connect, BrokenPendingTokenLockRejectsAndDoesNotMoveTheWindow) {
  tovik::testing::break_lock(shell_->pending_token);
  auto answer = call_and_answer("ok 9000 abc\n");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(answer->text, "Open Tovik from the Tovik app.");
  EXPECT_EQ(shell_->CORE_PORT.load(), 9000);  // the ticket was accepted before the store failed
  EXPECT_TRUE(main_->navigations().empty());
}

// A failed navigation rejects with the window's own error text, and the token stays pending.
TEST_F(Connect, FailedNavigationRejectsWithTheServicesTextAndKeepsTheToken) {
  main_->fail(fake::Op::Navigate, "the web view is gone");
  auto answer = call_and_answer("ok 9001 abc\n");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(answer->text, "the web view is gone");
  EXPECT_EQ(pending(), "abc");
}

// Only the exact name is handled. A call with no window is handled and rejected without asking the
// core anything.
TEST_F(Connect, OnlyTheExactNameIsHandledAndAWindowlessCallAsksNothing) {
  for (const char* name : {"Connect", "CONNECT", "connect ", "browser"}) {
    EXPECT_FALSE(app_->invoke_command(name, main_).handled) << name;
  }
  auto outcome = app_->invoke_command("connect", nullptr);
  ASSERT_TRUE(outcome.handled);
  auto answer = outcome.responder->wait();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_FALSE(core_.has_request(std::chrono::milliseconds(200)));
}

// A worker that ends without a result (it threw) reads to the page as an unusable link,
// and nothing is stored or moved.
TEST_F(Connect, AJobWithoutAResultRejectsWithTheCoreLinkText) {
  *shell_->pending_token.lock() = "aaaa";
  // answer_connect is called directly with std::nullopt, which is the result the background runner
  // gives when the job threw.
  auto responder = std::make_shared<fake::FakeResponder>();
  answer_connect(*shell_, platform::CommandCall{"connect", main_, responder}, std::nullopt);
  auto answer = responder->wait();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(answer->text, "Open Tovik from the Tovik app.");
  EXPECT_EQ(pending(), "aaaa");
  EXPECT_TRUE(main_->navigations().empty());
  EXPECT_FALSE(core_.has_request(std::chrono::milliseconds(100)));
}

}  // namespace
}  // namespace tovik::shell
