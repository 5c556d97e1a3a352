// tovik_desktop: the desktop shell that the core starts to show its page in a window.

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "quick_search/quick_search.hpp"
#include "shell/shell.hpp"
#include "tovik/config/generated_context.hpp"
#include "tovik/runtime.hpp"
#include "tovik/stdin_console.hpp"

namespace {

using tovik::platform::Context;

struct ContextJob {
  const tovik::config::AssetTable* assets = nullptr;
  std::optional<Context> context;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  auto built = tovik::config::generated_context(*job->assets, tovik::platform::backend_supplies());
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

// The core channel takes private copies of the standard streams, and descriptors 0 and 1
// then point elsewhere: nothing else in the process (a library printing to standard
// output) or in the web engine's helper processes can write into the channel or read
// the core's answers, and the core sees end of file when the shell ends.
tovik::shell::CoreStreams take_core_streams() {
  const bool console = tovik::platform::stdin_is_console();
  const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  // Opened without close-on-exec: when descriptor 0 was closed, /dev/null lands on it
  // directly and must stay there for the web engine's helper processes as well.
  const int null = ::open("/dev/null", O_RDONLY);
  if (null > 0) {
    ::dup2(null, 0);
    ::close(null);
  }
  // Without a standard error, standard output goes nowhere rather than staying the channel.
  if (::dup2(2, 1) < 0) {
    const int sink = ::open("/dev/null", O_WRONLY);
    if (sink > 1) {
      ::dup2(sink, 1);
      ::close(sink);
    }
  }
  tovik::shell::CoreStreams streams(in, out, true);
  streams.set_console_test([console] { return console; });
  return streams;
}

int shell_main() {
  namespace shell = tovik::shell;
  namespace quick = tovik::quick_search;

  tovik::platform::AppSetup setup;
  setup.manage(std::make_shared<shell::Shell>(take_core_streams()));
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

int main() {
  return shell_main();
}
