// The page-load bootstrap on the fake backend, with a pipe pair standing in for the core.

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/bootstrap.hpp"
#include "shell/window_builder.hpp"
#include "support/break_lock.hpp"
#include "support/fake_core.hpp"
#include "tovik/fake/fake_app.hpp"

namespace tovik::shell {
namespace {

using namespace std::chrono_literals;
using tovik::testing::break_lock;
using Kind = platform::PageLoadEvent::Kind;

// P is the port the fixture stores in CORE_PORT, and kPage is the core page on that port. Only a
// finished load of an address like this starts a bootstrap: the same path on port 8124, or another
// path on port 8123, does not.
constexpr std::uint16_t P = 8123;
const std::string kPage = "http://127.0.0.1:8123/desktop";

// The exact script expected when a token is delivered. The && guard means the page calls the hook
// only if it defines it. For token "abc" the script is window.__tovikBootstrap &&
// window.__tovikBootstrap("abc").
std::string hand_over(std::string_view token) {
  return "window.__tovikBootstrap && window.__tovikBootstrap(\"" + std::string(token) + "\")";
}
std::string failed(std::string_view literal) {
  return "window.__tovikBootstrapFailed && window.__tovikBootstrapFailed(" + std::string(literal) +
         ")";
}

// Hooks for windows whose guard hands actions nowhere.
WindowHooks hooks_for(std::shared_ptr<Shell> shell) {
  // The shell is shared with the window, and the action callback does nothing, so a quick action
  // in these tests has no effect.
  return WindowHooks{std::move(shell), [](const platform::AppHandle&, QuickAction) {}};
}

// The shell is built from core in its member initializer, so core must stay declared before shell.
// SetUp stores P in CORE_PORT before the app exists, so kPage already counts as a core page when
// the first window opens.
class Bootstrap : public ::testing::Test {
 protected:
  void SetUp() override {
    shell->CORE_PORT.store(P);
    platform::AppSetup setup;
    setup.manage(shell);
    app = fake::FakeApp::create(std::move(setup));
  }
  void TearDown() override {
    // No bootstrap may still be talking to the core when the pipes close.
    testing::wait_until_idle(*shell);
  }

  // A failed build is only recorded as a test failure. The window is still looked up by label, so
  // callers may get an empty handle.
  std::shared_ptr<fake::FakeWindow> open(const std::string& label) {
    auto built = app->build_window(
        shell_window_builder(app, hooks_for(shell), label, platform::AppPage{"index.html"}));
    EXPECT_TRUE(built.ok());
    return app->fake_window(label);
  }
  // Both helpers go through pending_token.lock(), the same guarded slot the bootstrap takes from
  // and stores into.
  void set_pending(std::optional<std::string> token) { *shell->pending_token.lock() = token; }
  void expect_move_then_hand_over(std::uint16_t port, const std::string& address);
  std::optional<std::string> pending() { return *shell->pending_token.lock(); }

  testing::FakeCore core;
  std::shared_ptr<Shell> shell = core.make_shell();
  std::shared_ptr<fake::FakeApp> app;
};

// A waiting token is consumed: it is delivered as one script, the slot is emptied, and the core is
// never asked.
TEST_F(Bootstrap, AWaitingTokenGoesToThePage) {
  auto main = open("main");
  set_pending("0123abcd.ef");
  main->fire_page_load(Kind::Finished, kPage);
  ASSERT_TRUE(main->wait_for_scripts(1));
  EXPECT_EQ(main->scripts(), std::vector{hand_over("0123abcd.ef")});
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_FALSE(core.has_request(200ms));
}

// One token cannot serve two pages. One window takes "aaaa", and the other sends exactly one
// "ticket" request and gets "bbbb". Which window wins is not fixed, so both scripts are sorted
// before they are compared.
TEST_F(Bootstrap, OneWaitingTokenServesOnePageAndTheOtherAsksAgain) {
  auto main = open("main");
  auto quick = open("quick");
  set_pending("aaaa");
  main->fire_page_load(Kind::Finished, kPage);
  quick->fire_page_load(Kind::Finished, kPage);
  EXPECT_EQ(core.read_request(), "ticket\n");
  core.answer("ok 8123 bbbb\n");
  ASSERT_TRUE(main->wait_for_scripts(1));
  ASSERT_TRUE(quick->wait_for_scripts(1));
  std::vector<std::string> got = {main->scripts().at(0), quick->scripts().at(0)};
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector{hand_over("aaaa"), hand_over("bbbb")}));
  EXPECT_EQ(main->scripts().size(), 1u);
  EXPECT_EQ(quick->scripts().size(), 1u);
  EXPECT_FALSE(core.has_request(200ms));
  EXPECT_EQ(pending(), std::nullopt);
}

// The query string does not stop a match, so a reload of the core page still counts as a core page
// and asks for a ticket.
TEST_F(Bootstrap, AReloadWithNothingWaitingGetsAFreshTicket) {
  auto main = open("main");
  main->fire_page_load(Kind::Finished, kPage + "?reload=1");
  EXPECT_EQ(core.read_request(), "ticket\n");
  core.answer("ok 8123 f0e5\n");
  ASSERT_TRUE(main->wait_for_scripts(1));
  EXPECT_EQ(main->scripts(), std::vector{hand_over("f0e5")});
}

// A fresh ticket names another port: the window moves to the core page there, the token
// waits for it, and once that page has loaded it gets the token and stays.
void Bootstrap::expect_move_then_hand_over(std::uint16_t port, const std::string& address) {
  // Nothing is pending, so this load must ask the core for a ticket.
  auto main = open("main");
  main->fire_page_load(Kind::Finished, kPage);
  EXPECT_EQ(core.read_request(), "ticket\n");
  core.answer("ok " + std::to_string(port) + " abc\n");
  // A port other than CORE_PORT means the window navigates instead of running a script. CORE_PORT
  // takes the new port, and the token waits in the pending slot.
  ASSERT_TRUE(main->wait_for_navigations(1));
  EXPECT_EQ(main->navigations(), std::vector<std::string>{address});
  EXPECT_TRUE(main->scripts().empty());
  EXPECT_EQ(shell->CORE_PORT.load(), port);
  EXPECT_EQ(pending(), "abc");

  // The guard lets the window go there, and once loaded the page gets the token.
  EXPECT_TRUE(main->fire_navigation(address));
  // This address is a core page only because CORE_PORT now holds the new port, so loading it takes
  // the waiting token.
  main->fire_page_load(Kind::Finished, address);
  ASSERT_TRUE(main->wait_for_scripts(1));
  EXPECT_EQ(main->scripts(), std::vector{hand_over("abc")});
  EXPECT_EQ(pending(), std::nullopt);
  // Still one navigation: the second page stays where it is and is not moved again.
  EXPECT_EQ(main->navigations().size(), 1u);
  EXPECT_FALSE(core.has_request(200ms));
}

TEST_F(Bootstrap, ATicketOnAnotherPortMovesTheWindowAndTheTokenFollows) {
  expect_move_then_hand_over(9000, "http://127.0.0.1:9000/desktop");
}

// A core on port 80 serves its page from an address without a port: that page is the one
// the ticket names.
TEST_F(Bootstrap, ACoreOnPort80HandsItsTokenToThePageWithoutAPort) {
  // Port 80 is the default for http, so the address the window moves to carries no port. It must
  // still count as the ticket's page for the token to follow.
  expect_move_then_hand_over(80, "http://127.0.0.1/desktop");
}

// Each case gets its own core, shell and app, so a closed answer stream in one case cannot leak
// into another. The answer is queued before the load fires, and the failure text is passed to the
// hook as one escaped literal.
TEST_F(Bootstrap, FailuresReachTheFailureHookAsOneLiteral) {
  struct Case {
    const char* name;
    std::string answer;
    bool close;
    std::string literal;
  };
  const Case cases[] = {
      {"core message", "err say \"no\"\tnow\n", false, R"("say \"no\"\u0009now")"},
      {"unreadable", "ok 8123 ABC\n", false, R"("Tovik sent an unreadable answer.")"},
      {"channel", "", true, R"("Open Tovik from the Tovik app.")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeCore own_core;
    auto own_shell = own_core.make_shell();
    own_shell->CORE_PORT.store(P);
    platform::AppSetup setup;
    setup.manage(own_shell);
    auto own_app = fake::FakeApp::create(std::move(setup));
    auto built = own_app->build_window(shell_window_builder(own_app, hooks_for(own_shell), "main",
                                                            platform::AppPage{"index.html"}));
    ASSERT_TRUE(built.ok());
    auto window = own_app->fake_window("main");

    own_core.answer(c.answer);
    if (c.close) own_core.close_answers();
    window->fire_page_load(Kind::Finished, kPage);
    ASSERT_TRUE(window->wait_for_scripts(1));
    // Waiting for idle before checking means no later script or navigation from this bootstrap can
    // still arrive.
    testing::wait_until_idle(*own_shell);
    EXPECT_EQ(window->scripts(), std::vector{failed(c.literal)});
    EXPECT_TRUE(window->navigations().empty());
    // A failed bootstrap leaves CORE_PORT at P.
    EXPECT_EQ(own_shell->CORE_PORT.load(), P);
  }
}

// Each of these is rejected: a Started load, a different port, a different path, a different host,
// and an unparsable address. The core is never asked, and the token stays pending.
TEST_F(Bootstrap, OnlyFinishedCorePagesStartABootstrap) {
  auto main = open("main");
  set_pending("aaaa");
  main->fire_page_load(Kind::Started, kPage);
  main->fire_page_load(Kind::Finished, "http://127.0.0.1:8124/desktop");
  main->fire_page_load(Kind::Finished, "http://127.0.0.1:8123/other");
  main->fire_page_load(Kind::Finished, "https://example.com/");
  main->fire_page_load(Kind::Finished, "not a url");
  EXPECT_FALSE(core.has_request(200ms));
  EXPECT_TRUE(main->scripts().empty());
  EXPECT_EQ(pending(), "aaaa");
}

TEST_F(Bootstrap, DevelopmentBannerOnlyOnAssetPagesWithTheFlag) {
  shell->CORE_PORT.store(0);  // so that no address below is a core page
  auto main = open("main");
  struct Case {
    bool dev;
    Kind kind;
    const char* address;
    bool banner;
  };
  const Case cases[] = {
      {true, Kind::Finished, "tovik://localhost/index.html", true},
      {true, Kind::Finished, "http://tovik.localhost/index.html", true},
      {true, Kind::Started, "tovik://localhost/index.html", false},
      {false, Kind::Finished, "tovik://localhost/index.html", false},
      {true, Kind::Finished, "http://127.0.0.1:8123/desktop", false},
      {true, Kind::Finished, "https://example.com/", false},
      {true, Kind::Finished, "http://tovik.localhost:8080/index.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // Scripts pile up on the one window across cases, so each case checks only how many new
    // scripts it added.
    const std::size_t before = main->scripts().size();
    // The event is built by hand and passed straight to on_page_load on the test thread, without
    // going through the window.
    platform::PageLoadEvent event{main, c.kind, url::parse(c.address)};
    on_page_load(app, shell, c.dev, event);
    const auto scripts = main->scripts();
    ASSERT_EQ(scripts.size(), before + (c.banner ? 1 : 0));
    if (c.banner) {
      EXPECT_EQ(scripts.back(), "document.getElementById(\"dev\").hidden = false");
    }
  }
  // Once for every finished load.
  platform::PageLoadEvent again{main, Kind::Finished, url::parse("tovik://localhost/index.html")};
  on_page_load(app, shell, true, again);
  on_page_load(app, shell, true, again);
  // Four scripts: two banner cases from the table, plus the two repeated loads.
  EXPECT_EQ(main->scripts().size(), 4u);
  // No address used here matches a core page, so nothing is sent to the core.
  EXPECT_FALSE(core.has_request(100ms));
}

// When the lock is broken, taking the token fails and the bootstrap asks for a fresh ticket. The
// stored token is never touched.
TEST_F(Bootstrap, ABrokenPendingTokenLockWhenTakingAsksForAFreshTicket) {
  auto main = open("main");
  set_pending("aaaa");
  break_lock(shell->pending_token);
  main->fire_page_load(Kind::Finished, kPage);
  EXPECT_EQ(core.read_request(), "ticket\n");
  core.answer("ok 8123 bbbb\n");
  ASSERT_TRUE(main->wait_for_scripts(1));
  EXPECT_EQ(main->scripts(), std::vector{hand_over("bbbb")});
  EXPECT_EQ(pending(), "aaaa");  // left where it was
}

// When the lock is broken, storing the token fails, but the navigation to the new port still
// happens. The wait for idle lets the store attempt finish before the slot is read.
TEST_F(Bootstrap, ABrokenPendingTokenLockWhenStoringStillMovesTheWindow) {
  auto main = open("main");
  break_lock(shell->pending_token);
  main->fire_page_load(Kind::Finished, kPage);
  EXPECT_EQ(core.read_request(), "ticket\n");
  core.answer("ok 9000 abc\n");
  ASSERT_TRUE(main->wait_for_navigations(1));
  EXPECT_EQ(main->navigations(), std::vector<std::string>{"http://127.0.0.1:9000/desktop"});
  testing::wait_until_idle(*shell);
  EXPECT_EQ(pending(), std::nullopt);

  // The next load has no token to take and asks again.
  main->fire_page_load(Kind::Finished, "http://127.0.0.1:9000/desktop");
  EXPECT_EQ(core.read_request(), "ticket\n");
  core.answer("ok 9000 def\n");
  ASSERT_TRUE(main->wait_for_scripts(1));
  EXPECT_EQ(main->scripts(), std::vector{hand_over("def")});
}

// The failed Eval still counts as one script attempt, and the token is gone even though it never
// reached the page. No fresh ticket is asked for.
TEST_F(Bootstrap, AClosedWindowLosesItsTokenQuietly) {
  auto main = open("main");
  main->fail(fake::Op::Eval, "the window is gone");
  set_pending("aaaa");
  main->fire_page_load(Kind::Finished, kPage);
  ASSERT_TRUE(main->wait_for_scripts(1));
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_FALSE(core.has_request(100ms));
}

}  // namespace
}  // namespace tovik::shell
