#pragma once
// The builder every shell window comes from, so that all of them carry the same browser
// switches, the same navigation guard and the same page-load bootstrap.

#include <memory>
#include <string>
#include <string_view>

#include "shell/core_link.hpp"
#include "shell/quick_action.hpp"
#include "tovik/app.hpp"

namespace tovik::shell {

inline constexpr std::string_view kBrowserSwitches =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--disable-background-networking --disable-component-update --no-proxy-server";

// True exactly when TOVIK_DEV_BUILD is set and is "1". Read anew on every call.
bool dev_build_flag();

// What the hooks of every shell window work with: the link to the core, and where the
// navigation guard hands the core page's quick-search requests.
struct WindowHooks {
  std::shared_ptr<Shell> shell;
  QuickActionHook on_quick_action;
};

// A builder with the label, the start address, the browser switches and both hooks; the
// caller adds its own attributes and builds it.
platform::WindowBuilder shell_window_builder(const platform::AppHandle& app,
                                             const WindowHooks& hooks, std::string label,
                                             platform::StartAddress start);

}  // namespace tovik::shell
