// The navigation guard: which addresses a window may go to, and which are quick-search
// requests.

#include <gtest/gtest.h>

#include "shell/core_page.hpp"
#include "shell/navigation_guard.hpp"
#include "tovik/fake/fake_app.hpp"

namespace tovik::shell {
namespace {

// P stands for the port of the core's current ticket. Addresses on 8123 match it, and addresses on
// 8124 or on no port do not.
constexpr std::uint16_t P = 8123;
constexpr platform::AssetOrigins kBothForms{.scheme = true, .http = true};
constexpr platform::AssetOrigins kSchemeOnly{.scheme = true, .http = false};
constexpr platform::AssetOrigins kHttpOnly{.scheme = false, .http = true};

// A failed parse records a non-fatal failure and returns a default Url instead of stopping. A
// table loop therefore still checks the remaining rows, and only the bad row fails.
url::Url parsed(std::string_view text) {
  auto u = url::parse(text);
  if (!u) ADD_FAILURE() << "does not parse: " << text;
  return u.value_or(url::Url{});
}

// Turns an optional action into a plain string so that tables can compare names. An empty optional
// gives none. Otherwise it gives the name of the variant's alternative, and Set adds its keys in
// brackets, e.g. Set[Control+Alt+KeyP].
std::string describe(const std::optional<QuickAction>& action) {
  if (!action) return "none";
  struct {
    std::string operator()(const Hide&) const { return "Hide"; }
    std::string operator()(const State&) const { return "State"; }
    std::string operator()(const Off&) const { return "Off"; }
    std::string operator()(const Set& s) const { return "Set[" + s.keys + "]"; }
  } name;
  return std::visit(name, *action);
}

TEST(AllowedUrl, Table) {
  struct Case {
    const char* address;
    std::uint16_t port;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8123/desktop", P, true},
      {"http://127.0.0.1:8123/desktop?x=1#frag", P, true},
      {"http://user:pw@127.0.0.1:8123/desktop", P, true},
      {"http://127.0.0.1:8123/./a/../desktop", P, true},
      {"http://0x7f.0.0.1:8123/desktop", P, true},  // written in dotted decimal by the parser
      {"http://127.0.0.1:8123/desktop/", P, false},
      {"http://127.0.0.1:8123/Desktop", P, false},
      {"http://127.0.0.1:8123/", P, false},
      {"http://127.0.0.1:8124/desktop", P, false},
      {"http://127.0.0.1/desktop", P, false},
      {"https://127.0.0.1:8123/desktop", P, false},
      {"http://localhost:8123/desktop", P, false},
      {"http://[::1]:8123/desktop", P, false},
      {"http://127.0.0.2:8123/desktop", P, false},
      {"http://127.0.0.1:8123/desktop", 0, false},
      // Port 0 stands for "no ticket yet", even where an address names it.
      {"http://127.0.0.1:0/desktop", 0, false},
      // A core on port 80 serves from an address that names no port: the parser drops
      // the scheme's default.
      {"http://127.0.0.1:80/desktop", 80, true},
      {"http://127.0.0.1/desktop", 80, true},
      {"http://127.0.0.1/desktop", 8080, false},
      {"http://127.0.0.1:8080/desktop", 80, false},
      // The asset server's two origins.
      {"http://tovik.localhost/index.html", P, true},
      {"http://tovik.localhost/anything/at/all?q#f", 0, true},
      {"http://tovik.localhost:80/index.html", P, true},
      {"http://tovik.localhost:8080/index.html", P, false},
      {"https://tovik.localhost/index.html", P, false},
      {"tovik://localhost/index.html", 0, true},
      {"tovik://localhost:1234/x", P, true},
      {"tovik://example/index.html", P, false},
      {"tovik:index.html", P, false},
      {"http://tovik.localhost.evil/index.html", P, false},
      // Everything else.
      {"https://example.com/", P, false},
      {"file:///etc/passwd", P, false},
      {"about:blank", P, false},
      {"data:text/html,hi", P, false},
      {"javascript:alert(1)", P, false},
  };
  // SCOPED_TRACE puts the address into every failure raised in this iteration, so a failing row
  // names itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_allowed_url(parsed(c.address), c.port, kBothForms), c.allowed);
  }
}

// Only the forms the backend serves are our pages: a form nothing serves would be answered
// by whatever listens on loopback under that name.
TEST(AllowedUrl, OnlyServedAssetOrigins) {
  // An empty served value means the backend serves neither asset form, so only the core page can
  // still pass.
  struct Case {
    const char* address;
    platform::AssetOrigins served;
    bool allowed;
  };
  const Case cases[] = {
      {"tovik://localhost/index.html", kSchemeOnly, true},
      {"http://tovik.localhost/index.html", kSchemeOnly, false},
      {"http://tovik.localhost/", kSchemeOnly, false},
      {"http://tovik.localhost:80/index.html", kSchemeOnly, false},
      {"http://tovik.localhost/index.html", kHttpOnly, true},
      {"tovik://localhost/index.html", kHttpOnly, false},
      {"tovik://localhost/index.html", {}, false},
      {"http://tovik.localhost/index.html", {}, false},
      // The core page does not depend on the asset origins.
      {"http://127.0.0.1:8123/desktop", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // The port is fixed at P here, so only the served forms change the outcome from row to row.
    EXPECT_EQ(is_allowed_url(parsed(c.address), P, c.served), c.allowed);
  }
}

// Query and fragment are ignored, so ?a#b still matches. Port 0, whether from the ticket or the
// address, never matches. At port 80 the address core_page_url builds names no port, yet is still
// recognised. The asset origins never count as the core page, even with the /desktop path.
TEST(CorePageUrlTest, OnlyTheDesktopPageOnThatPort) {
  EXPECT_TRUE(is_core_page_url(parsed("http://127.0.0.1:8123/desktop?a#b"), P));
  EXPECT_FALSE(is_core_page_url(parsed("http://127.0.0.1:8123/desktop"), 0));
  EXPECT_FALSE(is_core_page_url(parsed("http://127.0.0.1:0/desktop"), 0));
  EXPECT_TRUE(is_core_page_url(core_page_url(80), 80));
  EXPECT_FALSE(is_core_page_url(parsed("http://tovik.localhost/desktop"), P));
  EXPECT_FALSE(is_core_page_url(parsed("tovik://localhost/desktop"), P));
}

TEST(CorePageUrlTest, EveryPortGivesItsAddress) {
  // The counter is 32 bits wide so the loop can pass 0xFFFF and end. A 16-bit counter would wrap
  // to 0 and never finish.
  for (std::uint32_t port = 0; port <= 0xFFFF; ++port) {
    // The parser leaves out the scheme's default port.
    const std::string expected = port == 80
                                     ? "http://127.0.0.1/desktop"
                                     : "http://127.0.0.1:" + std::to_string(port) + "/desktop";
    // ASSERT_EQ stops at the first wrong port, so a broken builder reports one failure instead of
    // up to 65536.
    ASSERT_EQ(core_page_url(static_cast<std::uint16_t>(port)).href(), expected);
  }
}

// The query is split on & before decoding, and empty pieces are skipped. A piece without = has an
// empty value. Names and values are form-decoded: + becomes a space, %2B becomes +, malformed
// percent escapes stay as written, and invalid UTF-8 becomes U+FFFD. The first pair whose decoded
// name is exactly keys wins, case included. An encoded = is decoded only after splitting, so
// keys%3Dx has the name keys=x and matches nothing.
TEST(KeysParam, FormDecoding) {
  struct Case {
    const char* query;
    std::optional<std::string> keys;  // nullopt: no pair named keys
  };
  const Case cases[] = {
      {"keys=Control%2BAlt%2BKeyP", "Control+Alt+KeyP"},
      {"keys=Control+Alt+KeyP", "Control Alt KeyP"},
      {"a=1&&keys=A&keys=B", "A"},
      {"&keys=A&", "A"},
      {"keys", ""},
      {"keys=", ""},
      {"keys=a=b", "a=b"},
      {"keys=%zz%4", "%zz%4"},
      {"keys=%e9", "\uFFFD"},
      {"keys=%C3%A9", "é"},
      {"k%65ys=x", "x"},
      {"KEYS=x", std::nullopt},
      {"keys%3Dx", std::nullopt},
      {"", std::nullopt},
      {"&&", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto pair = find_keys_param(c.query);
    // Checked with ASSERT so that a row whose pair is missing never reaches the dereference below.
    ASSERT_EQ(pair.has_value(), c.keys.has_value());
    if (pair) {
      EXPECT_EQ(pair->first, "keys");
      EXPECT_EQ(pair->second, *c.keys);
    }
  }
}

// The cut counts Unicode scalar values, not bytes. 64 é characters (128 bytes) stay whole, and a
// 65th character is dropped. With 65 copies of U+FFFD, three bytes each in UTF-8, the result is
// the first 64 × 3 = 192 bytes.
TEST(KeysParam, ValueIsCutTo64Characters) {
  EXPECT_EQ(keys_param_value({"keys", std::string(70, 'a')}), std::string(64, 'a'));
  EXPECT_EQ(keys_param_value({"keys", std::string(64, 'a')}), std::string(64, 'a'));
  std::string wide;
  for (int i = 0; i < 64; ++i) wide += "é";
  EXPECT_EQ(keys_param_value({"keys", wide}), wide);
  EXPECT_EQ(keys_param_value({"keys", wide + "x"}), wide);
  std::string replaced;
  for (int i = 0; i < 65; ++i) replaced += "\uFFFD";
  EXPECT_EQ(keys_param_value({"keys", replaced}), replaced.substr(0, 64 * 3));
}

TEST(QuickRoute, Table) {
  struct Case {
    std::string address;
    std::uint16_t port;
    std::string action;
  };
  const std::string core = "http://127.0.0.1:8123/__tovik-shell/quick-search/";
  // Seventy characters, so the Set row shows the same 64-character cut that keys_param_value
  // makes.
  const std::string seventy(70, 'k');
  const Case cases[] = {
      {core + "off", P, "Off"},
      {core + "off?x=1", P, "Off"},
      {core + "state", P, "State"},
      {core + "hide#x", P, "Hide"},
      {core + "set?keys=Control%2BAlt%2BKeyP", P, "Set[Control+Alt+KeyP]"},
      {core + "set?keys=Control+Alt+KeyP", P, "Set[Control Alt KeyP]"},
      {core + "set?a=1&&keys=A&keys=B", P, "Set[A]"},
      {core + "set?keys", P, "Set[]"},
      {core + "set?keys=" + seventy, P, "Set[" + seventy.substr(0, 64) + "]"},
      {core + "set?KEYS=x", P, "none"},
      {core + "set", P, "none"},
      {core + "on", P, "none"},
      {core + "off/", P, "none"},
      {core + "OFF", P, "none"},
      {core + "%6Fff", P, "none"},
      {"http://127.0.0.1:8123/__tovik-shell/quick-search", P, "none"},
      // Not from the core's origin.
      {core + "off", 0, "none"},
      {"http://127.0.0.1:8124/__tovik-shell/quick-search/off", P, "none"},
      {"http://localhost:8123/__tovik-shell/quick-search/off", P, "none"},
      {"https://127.0.0.1:8123/__tovik-shell/quick-search/off", P, "none"},
      {"http://tovik.localhost/__tovik-shell/quick-search/off", P, "none"},
      {"http://127.0.0.1:0/__tovik-shell/quick-search/off", 0, "none"},
      {"http://127.0.0.1/__tovik-shell/quick-search/off", 8080, "none"},
      // The core's origin on port 80 names no port.
      {"http://127.0.0.1/__tovik-shell/quick-search/off", 80, "Off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(describe(quick_route_action(parsed(c.address), c.port)), c.action);
  }
}

// Each test gets a fresh Shell with CORE_PORT set to P. It also gets a fake app that queues posted
// tasks instead of running them, and a hook that appends each action's name to handed.
class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.CORE_PORT.store(P);
    app->hold_posts(true);  // see what is posted without running it
  }
  // Drops any task still queued, so nothing posted during a test runs after it ends.
  void TearDown() override { app->discard_pending(); }
  // Passes the fixture's shell and hook through, so each test supplies only the app and the
  // target.
  bool on_navigation(const std::shared_ptr<fake::FakeApp>& app, const url::Url& target) {
    return shell::on_navigation(app, shell, hand_off, target);
  }

  Shell shell;
  std::vector<std::string> handed;  // what reached the hook, in order
  // The hook captures this, so it must only run while the fixture is alive, which the TearDown
  // discard keeps true.
  QuickActionHook hand_off = [this](const platform::AppHandle&, QuickAction action) {
    handed.push_back(describe(action));
  };
  std::shared_ptr<fake::FakeApp> app = fake::FakeApp::create();
};

// Each row gives on_navigation's answer and the number of tasks it posted. A known route on the
// core origin is cancelled and posts exactly one task. An unknown route there posts nothing and
// falls to the general rule, which refuses it. The same path on the asset origin is a plain
// navigation.
TEST_F(Guard, RoutesArePostedAndCancelled) {
  struct Case {
    const char* address;
    bool allowed;
    std::size_t posted;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8123/desktop", true, 0},
      {"http://127.0.0.1:8123/__tovik-shell/quick-search/off?x=1", false, 1},
      {"http://127.0.0.1:8123/__tovik-shell/quick-search/set?keys=A", false, 1},
      // No action: the general rule refuses it on the core origin.
      {"http://127.0.0.1:8123/__tovik-shell/quick-search/set", false, 0},
      {"http://127.0.0.1:8123/__tovik-shell/quick-search/on", false, 0},
      {"http://127.0.0.1:8124/__tovik-shell/quick-search/off", false, 0},
      // A route on the asset origin is an ordinary, allowed navigation.
      {"http://tovik.localhost/__tovik-shell/quick-search/off", true, 0},
      {"https://example.com/", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(on_navigation(app, parsed(c.address)), c.allowed);
    EXPECT_EQ(app->pending_count(), c.posted);
    // Clears the queue between rows so that pending_count measures only the current row.
    app->discard_pending();
  }
}

// Both routes are only queued during on_navigation. The hook runs when run_pending drains the
// queue, which reports 2, and the hook sees the actions in the order they were posted.
TEST_F(Guard, PostedActionsReachTheHookInOrder) {
  EXPECT_FALSE(on_navigation(app, parsed("http://127.0.0.1:8123/__tovik-shell/quick-search/hide")));
  EXPECT_FALSE(
      on_navigation(app, parsed("http://127.0.0.1:8123/__tovik-shell/quick-search/set?keys=A")));
  EXPECT_TRUE(handed.empty()) << "nothing runs before the main thread takes the task";
  EXPECT_EQ(app->run_pending(), 2u);
  EXPECT_EQ(handed, (std::vector<std::string>{"Hide", "Set[A]"}));
}

// The served forms are read from the app at each navigation, so changing them between calls
// changes the next answer. A route on an unserved http form is refused without posting anything.
TEST_F(Guard, AsksTheBackendWhichAssetOriginsItServes) {
  app->set_served_asset_origins(kSchemeOnly);
  EXPECT_FALSE(on_navigation(app, parsed("http://tovik.localhost/")));
  EXPECT_FALSE(on_navigation(app, parsed("http://tovik.localhost/__tovik-shell/quick-search/off")));
  EXPECT_TRUE(on_navigation(app, parsed("tovik://localhost/index.html")));
  EXPECT_EQ(app->pending_count(), 0u);
  app->set_served_asset_origins(kHttpOnly);
  EXPECT_TRUE(on_navigation(app, parsed("http://tovik.localhost/")));
  EXPECT_FALSE(on_navigation(app, parsed("tovik://localhost/index.html")));
}

// After end_loop the post cannot be delivered. The route is still cancelled, and nothing stays
// pending.
TEST_F(Guard, AFailedPostStillCancels) {
  app->end_loop();
  EXPECT_FALSE(on_navigation(app, parsed("http://127.0.0.1:8123/__tovik-shell/quick-search/hide")));
  EXPECT_EQ(app->pending_count(), 0u);
}

// CORE_PORT is read at every navigation. After the switch to 9000, the page and routes on 8123 are
// refused. At 0, even an address naming the current port is refused, while the asset origin stays
// allowed.
TEST_F(Guard, FollowsCorePort) {
  const auto page = parsed("http://127.0.0.1:8123/desktop");
  EXPECT_TRUE(on_navigation(app, page));
  shell.CORE_PORT.store(9000);
  EXPECT_FALSE(on_navigation(app, page));  // a reload on the old port
  EXPECT_FALSE(on_navigation(app, parsed("http://127.0.0.1:8123/__tovik-shell/quick-search/off")));
  EXPECT_EQ(app->pending_count(), 0u);
  shell.CORE_PORT.store(0);
  EXPECT_FALSE(on_navigation(app, parsed("http://127.0.0.1:9000/desktop")));
  EXPECT_TRUE(on_navigation(app, parsed("tovik://localhost/index.html")));
}

}  // namespace
}  // namespace tovik::shell
