// tovik_desktop: the desktop shell that the core starts to show its page in a window.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app_setup.hpp"
#include "shell/core_link.hpp"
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
  // The one owner of the core link, handed to every hook that talks to the core.
  // The channel takes over the standard streams, so that nothing else in the process or
  // its children can write into it or read the core's answers.
  auto core = std::make_shared<tovik::shell::Shell>(
      tovik::shell::CoreStreams(tovik::platform::take_standard_streams()));
  tovik::platform::AppSetup setup = tovik::shell_app_setup(std::move(core));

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
