// Every shell window gets the same switches and hooks, so the guard and the bootstrap
// hold in each of them.

#include "shell/window_builder.hpp"

#include "shell/bootstrap.hpp"
#include "shell/navigation_guard.hpp"
#include "tovik/environment.hpp"

namespace tovik::shell {

bool dev_build_flag() {
  // Only the exact text "1" marks a development build; "01", "1 " or "true" do not.
  return platform::environment_variable("TOVIK_DEV_BUILD") == "1";
}

platform::WindowBuilder shell_window_builder(const platform::AppHandle& app,
                                             const WindowHooks& hooks, std::string label,
                                             platform::StartAddress start) {
  // The hooks reach the application weakly: the windows they live in belong to it.
  std::weak_ptr<platform::App> weak_app = app;
  const bool dev_build = dev_build_flag();

  platform::WindowBuilder builder;
  builder.label = std::move(label);
  builder.start = std::move(start);
  builder.browser_switches = std::string(kBrowserSwitches);
  // The guard needs the application to post quick-search actions to the main thread.
  builder.on_navigation = [weak_app, hooks](const url::Url& target) {
    auto app = weak_app.lock();
    return app != nullptr && on_navigation(app, *hooks.shell, hooks.on_quick_action, target);
  };
  builder.on_page_load = [weak_app, shell = hooks.shell,
                          dev_build](const platform::PageLoadEvent& event) {
    if (auto app = weak_app.lock()) on_page_load(app, shell, dev_build, event);
  };
  return builder;
}

}  // namespace tovik::shell
