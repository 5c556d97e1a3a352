// tovik_desktop: the desktop shell that the core starts to show its page in a window.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quick_search/actions.hpp"
#include "quick_search/shortcut_handler.hpp"
#include "quick_search/startup.hpp"
#include "shell/browser.hpp"
#include "shell/connect.hpp"
#include "shell/core_link.hpp"
#include "shell/main_window.hpp"
#include "tovik/config/generated_context.hpp"
#include "tovik/runtime.hpp"
#include "tovik/std_streams.hpp"
#include "tovik/threads.hpp"

namespace {

using tovik::platform::Context;

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// The context is built on a thread of its own with a large stack, and start-up waits.
std::shared_ptr<const Context> generate_context_on_big_stack() {
  const tovik::config::AssetTable& assets = tovik::config::builtin_assets();
  std::optional<Context> context;
  tovik::Status ran =
      tovik::platform::run_on_thread(kContextStackSize, "tovik-context", [&assets, &context] {
        auto built = tovik::config::generated_context(assets, tovik::platform::backend_supplies());
        if (!built.ok()) {
          std::fprintf(stderr, "%s\n", built.error().c_str());
          return;
        }
        context = std::move(built.value());
      });
  if (!ran.ok()) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", ran.error().c_str());
    std::exit(101);
  }
  if (!context) {
    std::fputs("failed to create the compile-time application context\n", stderr);
    std::exit(101);
  }
  return std::make_shared<const Context>(std::move(*context));
}

int shell_main() {
  namespace shell = tovik::shell;
  namespace quick = tovik::quick_search;
  using tovik::platform::AppHandle;

  // The one owner of the core link, handed to every hook that talks to the core.
  // The channel takes over the standard streams, so that nothing else in the process or
  // its children can write into it or read the core's answers.
  auto core =
      std::make_shared<shell::Shell>(shell::CoreStreams(tovik::platform::take_standard_streams()));
  const shell::WindowHooks hooks{core, quick::run_quick_action};

  tovik::platform::AppSetup setup;
  setup.manage(core);
  setup.command_handler = [core](const AppHandle&, tovik::platform::CommandCall call) {
    return shell::dispatch_command(core, std::move(call));
  };
  setup.shortcut_handler = [hooks](const AppHandle& app, const tovik::KeyChord& chord,
                                   tovik::platform::ShortcutState state) {
    quick::on_quick_shortcut(app, hooks, chord, state);
  };
  setup.menu_listener = [core](const AppHandle&, const std::string& id) {
    shell::on_menu_event(core, id);
  };
  // Quick search from its saved setting first, then the main window.
  setup.setup = [hooks](const AppHandle& app) {
    quick::start_quick_search(app);
    return shell::open_main_window(app, hooks);
  };
  setup.run_callback = quick::on_run_event;

  std::shared_ptr<const Context> context = generate_context_on_big_stack();

  auto runtime = tovik::platform::build_app(std::move(setup), std::move(context));
  if (!runtime.ok()) {
    std::fprintf(stderr, "Tovik Desktop failed to start: %s\n", runtime.error().c_str());
    return 101;
  }
  return runtime.value()->run();
}

}  // namespace

int main() {
  return shell_main();
}
