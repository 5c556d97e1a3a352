// The builder every shell window comes from, so that all of them carry the same browser
// switches, the same navigation guard and the same page-load bootstrap.

#include <cstdlib>
#include <string>

#include "shell/shell.hpp"

namespace tovik::shell {

bool dev_build_flag() {
  // Only the exact text "1" marks a development build; "01", "1 " or "true" do not.
  const char* value = std::getenv("TOVIK_DEV_BUILD");
  return value != nullptr && std::string_view(value) == "1";
}

platform::WindowBuilder shell_window_builder(const platform::AppHandle& app, std::string label,
                                             platform::StartAddress start) {
  // The hooks reach the application weakly: the windows they live in belong to it.
  std::weak_ptr<platform::App> weak_app = app;
  const bool dev_build = dev_build_flag();

  platform::WindowBuilder builder;
  builder.label = std::move(label);
  builder.start = std::move(start);
  builder.browser_switches = std::string(kBrowserSwitches);
  // The guard needs the application to post quick-search actions to the main thread.
  builder.on_navigation = [weak_app](const url::Url& target) {
    auto app = weak_app.lock();
    return app != nullptr && on_navigation(app, target);
  };
  builder.on_page_load = [weak_app, dev_build](const platform::PageLoadEvent& event) {
    if (auto app = weak_app.lock()) on_page_load(app, dev_build, event);
  };
  return builder;
}

}  // namespace tovik::shell
