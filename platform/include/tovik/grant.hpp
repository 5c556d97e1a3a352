#pragma once
// The command grant: which pages may call which commands, and the decision the bridge
// makes for every call before any command code runs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::platform {

// A glob over labels: "*", "?" and "[...]" are wildcards, everything else literal; the
// pattern must account for the whole label.
class LabelPattern {
 public:
  // nullopt when the pattern is malformed (an unclosed "[").
  static std::optional<LabelPattern> compile(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct OriginKind {
  bool local = true;
  std::string remote_url_pattern;  // only for remote grants
};

struct CommandGrant {
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  OriginKind origin_kind;
  std::optional<std::uint64_t> scope_id;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};
struct PermissionManifest {
  std::vector<Permission> permissions;
  std::vector<std::string> default_set;
};

struct ResolvedAcl {
  std::map<std::string, std::vector<CommandGrant>> ipc_allow_list;
  std::map<std::string, std::vector<CommandGrant>> ipc_deny_list;
  bool has_own_manifest = false;
};

// The origin of a calling page: local (the asset server's origin) or remote with its
// address.
struct CallOrigin {
  bool local = false;
  std::string address;
};

// The bridge's decision for one call; nullopt is a refusal.
std::optional<std::vector<CommandGrant>> decide_call(const ResolvedAcl& acl,
                                                     std::string_view command,
                                                     std::string_view window_label,
                                                     std::string_view webview_label,
                                                     const CallOrigin& origin);
// The bridge's refusal text.
std::string refusal_text(std::string_view command);

}  // namespace tovik::platform
