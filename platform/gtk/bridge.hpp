#pragma once
// The page-to-host bridge: the name of its script message channel, the page script
// that puts the bridge object on every page of ours, and the grant's answer to a call.

#include <optional>
#include <string>
#include <string_view>

#include "tovik/context.hpp"

namespace tovik::platform::gtk {

inline constexpr std::string_view kBridgeMessageHandler = "tovikIpc";

// Defines window.<bridge global> = { invoke(command) } over the message channel: the
// promise resolves with null, or rejects with the host's error text as a plain string.
std::string bridge_object_script();

// The grant's answer to a call of `command` from the window labelled `window_label`,
// whose page is the document at `committed_uri`: nothing when the call is admitted, else
// the text that the page's promise rejects with. Each window has exactly one web view,
// which carries the window's label.
std::optional<std::string> grant_refusal(const ResolvedAcl& acl, std::string_view command,
                                         std::string_view window_label,
                                         std::string_view committed_uri);

}  // namespace tovik::platform::gtk
