#pragma once
// The page-to-host bridge: the name of its script message channel and the page script
// that puts the bridge object on every page of ours.

#include <string>
#include <string_view>

namespace tovik::platform::gtk {

inline constexpr std::string_view kBridgeMessageHandler = "tovikIpc";

// Defines window.<bridge global> = { invoke(command) } over the message channel: the
// promise resolves with null, or rejects with the host's error text as a plain string.
std::string bridge_object_script();

}  // namespace tovik::platform::gtk
