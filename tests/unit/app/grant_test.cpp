// The bridge's access decision on grants of every shape it reads, not only the shell's
// own: the shell's grant leaves the deny list and remote grants empty, so their rules
// would go unseen there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tovik/context.hpp"

namespace tovik::platform {
namespace {

LabelPattern pattern(const char* text) {
  auto compiled = LabelPattern::compile(text);
  EXPECT_TRUE(compiled) << text;
  return compiled.value_or(LabelPattern{});
}

CommandGrant local_grant(std::vector<LabelPattern> windows, std::vector<LabelPattern> webviews) {
  CommandGrant grant;
  grant.window_patterns = std::move(windows);
  grant.webview_patterns = std::move(webviews);
  grant.origin_kind.local = true;
  return grant;
}

CommandGrant remote_grant(std::string url_pattern, std::vector<LabelPattern> windows) {
  CommandGrant grant;
  grant.window_patterns = std::move(windows);
  grant.origin_kind.local = false;
  grant.origin_kind.remote_url_pattern = std::move(url_pattern);
  return grant;
}

// "open": local pages of windows w0..w9 or of web view "view", and pages of
// https://site.example in any window, except those below /blocked.
// "shut": allowed and denied alike for local pages.
ResolvedAcl sample_acl() {
  ResolvedAcl acl;
  acl.ipc_allow_list["open"] = {local_grant({pattern("w[0-9]")}, {}),
                                local_grant({}, {pattern("view")}),
                                remote_grant("https://site.example/*", {pattern("*")})};
  acl.ipc_deny_list["open"] = {remote_grant("https://site.example/blocked*", {})};
  acl.ipc_allow_list["shut"] = {local_grant({pattern("*")}, {})};
  acl.ipc_deny_list["shut"] = {local_grant({}, {})};
  acl.has_own_manifest = true;
  return acl;
}

constexpr const char* kOwnPage = "tovik://localhost/index.html";

TEST(DecideCall, AppliesDenyOriginAndLabelRulesInTurn) {
  struct Case {
    const char* name;
    const char* command;
    const char* window;
    const char* webview;
    bool local;
    const char* address;
    bool admitted;
  };
  const Case cases[] = {
      {"window pattern", "open", "w1", "x", true, kOwnPage, true},
      {"window outside the set", "open", "wx", "x", true, kOwnPage, false},
      {"web view pattern alone", "open", "wx", "view", true, kOwnPage, true},
      {"remote page the pattern accepts", "open", "any", "x", false, "https://site.example/a",
       true},
      {"remote page it does not", "open", "any", "x", false, "https://other.example/a", false},
      // A remote grant never admits a local call, whatever its address looks like.
      {"local call at an address the remote grant accepts", "open", "any", "x", true,
       "https://site.example/a", false},
      // A local grant never admits a remote call.
      {"remote call from a granted window", "open", "w1", "view", false, "https://evil.example/",
       false},
      {"denied remote page", "open", "any", "x", false, "https://site.example/blocked/1", false},
      // A deny entry counts only for calls whose origin it names.
      {"local call beside a remote deny", "open", "w2", "x", true, "https://site.example/blocked/1",
       true},
      {"denied though allowed", "shut", "main", "main", true, kOwnPage, false},
      {"name in another case", "Open", "w1", "x", true, kOwnPage, false},
      {"name not in the table", "close", "w1", "view", true, kOwnPage, false},
  };
  const ResolvedAcl acl = sample_acl();
  for (const Case& c : cases) {
    const auto decided = decide_call(acl, c.command, c.window, c.webview, {c.local, c.address});
    EXPECT_EQ(decided.has_value(), c.admitted) << c.name;
  }
}

// The admitted call carries exactly the grants that matched it, for the command to read
// its scope from.
TEST(DecideCall, AdmitsWithTheMatchingGrantsOnly) {
  ResolvedAcl acl = sample_acl();
  acl.ipc_allow_list["open"][0].scope_id = 7;
  acl.ipc_allow_list["open"][1].scope_id = 8;
  const auto both = decide_call(acl, "open", "w1", "view", {true, kOwnPage});
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].scope_id, 7u);
  EXPECT_EQ((*both)[1].scope_id, 8u);

  const auto remote = decide_call(acl, "open", "w1", "view", {false, "https://site.example/"});
  ASSERT_TRUE(remote);
  ASSERT_EQ(remote->size(), 1u);
  EXPECT_FALSE((*remote)[0].origin_kind.local);
}

TEST(DecideCall, RefusalNamesTheCommandAsCalled) {
  EXPECT_EQ(refusal_text("plugin:x|y z"), "Command plugin:x|y z not allowed by ACL");
  EXPECT_EQ(refusal_text(std::string("a\0b", 3)),
            std::string("Command a\0b not allowed by ACL", 30));
}

// A pattern accounts for the whole label. In a bracketed set a range includes both of its
// ends, a leading "]" and a trailing "-" are members, and "!" or "^" negate the set.
TEST(LabelPattern, MatchesWholeLabelsWithGlobWildcards) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},   {"main", "main2", false},     {"main", "xmain", false},
      {"main", "MAIN", false},  {"ma*", "main", true},        {"ma*", "m", false},
      {"m?in", "main", true},   {"m[aeiou]in", "main", true}, {"m[!a]in", "main", false},
      {"*", "", true},          {"a*b*c", "aXbYc", true},     {"a*b*c", "aXbY", false},
      {"[a-c]x", "bx", true},   {"[a-c]x", "dx", false},      {"[a-c]x", "ax", true},
      {"[a-c]x", "cx", true},   {"[a-c]x", "`x", false},      {"[b-c]x", "ax", false},
      {"[a-c]", "", false},     {"[a-c]", "ab", false},       {"[0-9a]", "a", true},
      {"[0-9a]", "5", true},    {"[0-9a]", "b", false},       {"[a-]", "-", true},
      {"[a-]", "b", false},     {"[]a]", "]", true},          {"[]a]", "a", true},
      {"[]a]", "b", false},     {"[!a-c]", "c", false},       {"[!a-c]", "d", true},
      {"[^a]", "b", true},      {"[^a]", "a", false},         {"w[0-9]*", "w7-b", true},
      {"*[0-9]", "abc", false}, {"?[x]", "ax", true},
  };
  for (const auto& c : cases) {
    auto p = LabelPattern::compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->matches(c.label), c.match) << c.pattern << " ~ " << c.label;
  }
  EXPECT_FALSE(LabelPattern::compile("ma[in"));
}

}  // namespace
}  // namespace tovik::platform
