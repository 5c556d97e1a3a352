// The shell's wiring of its hooks into the application.

#include "app_setup.hpp"

#include <string>
#include <utility>

#include "quick_search/actions.hpp"
#include "quick_search/shortcut_handler.hpp"
#include "quick_search/startup.hpp"
#include "shell/browser.hpp"
#include "shell/connect.hpp"
#include "shell/main_window.hpp"

namespace tovik {

platform::AppSetup shell_app_setup(std::shared_ptr<shell::Shell> core) {
  namespace quick = quick_search;
  using platform::AppHandle;

  const shell::WindowHooks hooks{core, quick::run_quick_action};

  platform::AppSetup setup;
  setup.manage(core);
  setup.command_handler = [core](const AppHandle&, platform::CommandCall call) {
    return shell::dispatch_command(core, std::move(call));
  };
  setup.shortcut_handler = [hooks](const AppHandle& app, const KeyChord& chord,
                                   platform::ShortcutState state) {
    quick::on_quick_shortcut(app, hooks, chord, state);
  };
  setup.menu_listener = [core](const AppHandle&, const std::string& id) {
    shell::on_menu_event(core, id);
  };
  // Quick search from its saved setting first, so that its state stands before any
  // window can ask for it; then the main window.
  setup.setup = [hooks](const AppHandle& app) {
    quick::start_quick_search(app);
    return shell::open_main_window(app, hooks);
  };
  setup.run_callback = quick::on_run_event;
  return setup;
}

}  // namespace tovik
