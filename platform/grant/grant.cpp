// The bridge's access decision, made for every call before any command code runs.

#include "tovik/grant.hpp"

#include <string>

namespace tovik::platform {

namespace {

// Matches `label` against a glob that must cover it whole. "*" any run, "?" any one
// character, "[...]" a set (with "!" or "^" to negate and "a-z" ranges).
bool glob_match(std::string_view p, std::string_view s) {
  // pi and si walk the pattern and the label; on a mismatch the walk falls back to the last "*"
  // seen.
  std::size_t pi = 0, si = 0;
  // star_p stays npos until a "*" is seen; star_s is the label position where that star's match
  // currently ends.
  std::size_t star_p = std::string_view::npos, star_s = 0;
  while (si < s.size()) {
    if (pi < p.size()) {
      char c = p[pi];
      if (c == '*') {
        // The star first matches nothing; each later mismatch makes it swallow one more character.
        star_p = pi++;
        star_s = si;
        continue;
      }
      if (c == '?') {
        ++pi;
        ++si;
        continue;
      }
      if (c == '[') {
        std::size_t j = pi + 1;
        bool negate = j < p.size() && (p[j] == '!' || p[j] == '^');
        if (negate) ++j;
        bool hit = false;
        // A "]" right after "[" (or after the negation) is a member of the set, not its end.
        bool first = true;
        while (j < p.size() && (p[j] != ']' || first)) {
          first = false;
          // "a-z" is a range; a "-" followed by "]" is an ordinary member.
          if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
            if (p[j] <= s[si] && s[si] <= p[j + 2]) hit = true;
            j += 3;
          } else {
            if (p[j] == s[si]) hit = true;
            ++j;
          }
        }
        // A hit in a plain set, or no hit in a negated one, consumes one character on each side.
        if (hit != negate) {
          pi = j + 1;
          ++si;
          continue;
        }
      } else if (c == s[si]) {
        ++pi;
        ++si;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    // Example: "a*c" on "abc" fails at "c" against "b", so the star takes "b" and matching resumes
    // with "c" against "c".
    pi = star_p + 1;
    si = ++star_s;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  for (const auto& pattern : patterns) {
    if (pattern.matches(label)) return true;
  }
  return false;
}

bool origin_matches(const OriginKind& kind, const CallOrigin& origin) {
  // A local grant fits only local calls; a remote one fits only non-local calls whose address fits
  // its URL glob.
  if (kind.local) return origin.local;
  if (origin.local) return false;
  return glob_match(kind.remote_url_pattern, origin.address);
}

std::vector<CommandGrant> matching(const std::vector<CommandGrant>& grants,
                                   std::string_view window_label, std::string_view webview_label,
                                   const CallOrigin& origin) {
  std::vector<CommandGrant> out;
  for (const auto& grant : grants) {
    if (!origin_matches(grant.origin_kind, origin)) continue;
    // Either label list suffices: a grant matching the webview fits even if no window pattern
    // does.
    if (any_matches(grant.webview_patterns, webview_label) ||
        any_matches(grant.window_patterns, window_label)) {
      out.push_back(grant);
    }
  }
  return out;
}

}  // namespace

std::optional<LabelPattern> LabelPattern::compile(std::string_view text) {
  // A "[" must be closed; everything else is accepted as written.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '[') continue;
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '!' || text[j] == '^')) ++j;
    // Same rule as the matcher: a leading "]" is a member, so "[]]" is closed but "[]" is not.
    if (j < text.size() && text[j] == ']') ++j;
    while (j < text.size() && text[j] != ']') ++j;
    if (j >= text.size()) return std::nullopt;
    i = j;
  }
  LabelPattern pattern;
  pattern.text_ = std::string(text);
  return pattern;
}

bool LabelPattern::matches(std::string_view label) const {
  return glob_match(text_, label);
}

std::optional<std::vector<CommandGrant>> decide_call(const ResolvedAcl& acl,
                                                     std::string_view command,
                                                     std::string_view window_label,
                                                     std::string_view webview_label,
                                                     const CallOrigin& origin) {
  const std::string name(command);
  if (auto denied = acl.ipc_deny_list.find(name); denied != acl.ipc_deny_list.end()) {
    // Deny entries check only the origin, not the labels, and win over any allow entry.
    for (const auto& grant : denied->second) {
      if (origin_matches(grant.origin_kind, origin)) return std::nullopt;
    }
  }
  auto allowed = acl.ipc_allow_list.find(name);
  if (allowed == acl.ipc_allow_list.end()) return std::nullopt;
  auto grants = matching(allowed->second, window_label, webview_label, origin);
  // A command with no allow entry, or none fitting the origin and labels, is refused; otherwise
  // every fitting grant comes back.
  if (grants.empty()) return std::nullopt;
  return grants;
}

std::string refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace tovik::platform
