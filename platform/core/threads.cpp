// Detached threads for the shell's short-lived workers.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "tovik/app.hpp"

namespace tovik::platform {

namespace {

[[noreturn]] void spawn_failed(const char* why) {
  // Nothing can carry on without the worker: say why and end.
  std::fprintf(stderr, "failed to spawn thread: %s\n", why);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

#ifndef _WIN32

void spawn_detached(std::function<void()> body) {
  // These workers mostly wait for the core; 2 MiB of stack is plenty, and keeps a
  // burst of them from reserving the platform's larger default each.
  constexpr std::size_t kStackSize = 2 * 1024 * 1024;
  auto job = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackSize);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int err = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(arg));
        (*run)();
        return nullptr;
      },
      job.get());
  pthread_attr_destroy(&attr);
  if (err != 0) spawn_failed(std::strerror(err));
  job.release();  // the thread owns it now
}

#else

void spawn_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    spawn_failed(e.what());
  }
}

#endif

}  // namespace tovik::platform
