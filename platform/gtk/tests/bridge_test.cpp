// The bridge's grant answer, decided without a web view: what the page and its window give
// reaches the grant as they give it.

#include "bridge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovik::platform::gtk {
namespace {

CommandGrant grant_for(bool local, const char* url_pattern, const char* window_pattern,
                       const char* webview_pattern) {
  CommandGrant grant;
  grant.origin_kind.local = local;
  grant.origin_kind.remote_url_pattern = url_pattern;
  // value() throws on a pattern that does not compile, which fails the test.
  if (*window_pattern != '\0') {
    grant.window_patterns.push_back(LabelPattern::compile(window_pattern).value());
  }
  if (*webview_pattern != '\0') {
    grant.webview_patterns.push_back(LabelPattern::compile(webview_pattern).value());
  }
  return grant;
}

struct CallCase {
  const char* name;
  const char* command;
  const char* window;
  const char* committed_uri;
  bool admitted;
};

void expect_answers(const ResolvedAcl& acl, const CallCase& c) {
  const std::optional<std::string> refused =
      grant_refusal(acl, c.command, c.window, c.committed_uri);
  if (c.admitted) {
    EXPECT_EQ(refused, std::nullopt) << c.name;
  } else {
    EXPECT_EQ(refused, "Command " + std::string(c.command) + " not allowed by ACL") << c.name;
  }
}

// The shape of the shell's own grant: one command, window "main", our own pages only.
TEST(BridgeGrant, AdmitsOnlyTheGrantedWindowOnOurOwnPages) {
  ResolvedAcl acl;
  acl.ipc_allow_list["connect"].push_back(grant_for(true, "", "main", ""));
  acl.has_own_manifest = true;
  const CallCase cases[] = {
      {"our page in main", "connect", "main", "tovik://localhost/index.html", true},
      {"core page in main", "connect", "main", "http://127.0.0.1:5123/desktop", false},
      {"http form of our name", "connect", "main", "http://tovik.localhost/index.html", false},
      {"nothing committed yet", "connect", "main", "", false},
      {"our page in quick", "connect", "quick", "tovik://localhost/index.html", false},
      {"our page in Main", "connect", "Main", "tovik://localhost/index.html", false},
      {"command not granted", "exit", "main", "tovik://localhost/index.html", false},
      {"name kept whole in the refusal", "con\nnect", "main", "tovik://localhost/", false},
  };
  for (const CallCase& c : cases) expect_answers(acl, c);
}

// The address and the labels reach the decision as the page and its window give them: a
// remote grant sees the committed address, and the window's one web view carries the
// window's label.
TEST(BridgeGrant, HandsTheDecisionTheAddressAndTheLabels) {
  ResolvedAcl acl;
  acl.ipc_allow_list["remote"].push_back(grant_for(false, "http://127.0.0.1:*/desktop", "*", ""));
  acl.ipc_allow_list["by_view"].push_back(grant_for(true, "", "", "side"));
  const CallCase cases[] = {
      {"remote page the pattern accepts", "remote", "main", "http://127.0.0.1:5123/desktop", true},
      {"remote page it does not", "remote", "main", "http://127.0.0.1:5123/other", false},
      {"our page under a remote grant", "remote", "main", "tovik://localhost/index.html", false},
      {"web view label matches", "by_view", "side", "tovik://localhost/index.html", true},
      {"web view label differs", "by_view", "main", "tovik://localhost/index.html", false},
  };
  for (const CallCase& c : cases) expect_answers(acl, c);
}

}  // namespace
}  // namespace tovik::platform::gtk
