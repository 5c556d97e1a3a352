// tovik_desktop: the desktop shell that the core starts to show its page in a window.

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "config/context/context.hpp"
#include "quick_search/quick_search.hpp"
#include "shell/shell.hpp"
#include "tovik/runtime.hpp"

namespace {

using tovik::platform::Context;

struct ContextJob {
  const tovik::config::AssetTable* assets = nullptr;
  std::optional<Context> context;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  auto built = tovik::config::generated_context(*job->assets);
  if (!built.ok()) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return nullptr;
  }
  job->context = std::move(built.value());
  return nullptr;
}

// The context is built on a thread of its own with a large stack, and start-up waits.
std::shared_ptr<const Context> generate_context_on_big_stack() {
  ContextJob job;
  job.assets = &tovik::config::builtin_assets();

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(err));
    std::exit(101);
  }
  pthread_setname_np(thread, "tovik-context");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fputs("failed to create the compile-time application context\n", stderr);
    std::exit(101);
  }
  return std::make_shared<const Context>(std::move(*job.context));
}

int shell_main() {
  namespace shell = tovik::shell;
  namespace quick = tovik::quick_search;

  tovik::platform::AppSetup setup;
  setup.manage(std::make_shared<shell::Shell>());
  setup.command_handler = shell::dispatch_command;
  setup.shortcut_handler = quick::on_quick_shortcut;
  setup.menu_listener = shell::on_menu_event;
  setup.setup = shell::setup_app;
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

int main() { return shell_main(); }
