// Threads with a chosen stack size, over pthread attributes.

#include "tovik/threads.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

namespace tovik::platform {
namespace {

using Body = std::function<void()>;

void* run_body(void* arg) {
  std::unique_ptr<Body> body(static_cast<Body*>(arg));
  (*body)();
  return nullptr;
}

// Starts `body` on a thread; the error number when the thread could not be made, and the
// body is then still the caller's.
int start(std::unique_ptr<Body>& body, std::size_t stack_size, bool detached, pthread_t& thread) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, stack_size);
  if (err == 0 && detached) err = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (err == 0) err = pthread_create(&thread, &attr, run_body, body.get());
  pthread_attr_destroy(&attr);
  if (err == 0) body.release();  // the thread owns it now
  return err;
}

}  // namespace

void spawn_detached(std::function<void()> body) {
  auto job = std::make_unique<Body>(std::move(body));
  pthread_t thread;
  if (const int err = start(job, kWorkerStackSize, true, thread); err != 0) {
    // Nothing can carry on without the worker: say why and end.
    std::fprintf(stderr, "failed to spawn thread: %s\n",
                 std::system_category().message(err).c_str());
    std::fflush(stderr);
    std::abort();
  }
}

Status run_on_thread(std::size_t stack_size, std::string_view name, std::function<void()> body) {
  // The thread names itself before the body runs, so the body already sees its name.
  // Linux keeps 15 bytes of a name; a longer one is refused, and the thread goes unnamed.
  auto job = std::make_unique<Body>([name = std::string(name), body = std::move(body)] {
    pthread_setname_np(pthread_self(), name.c_str());
    body();
  });
  pthread_t thread;
  if (const int err = start(job, stack_size, false, thread); err != 0) {
    return Failure{std::system_category().message(err)};
  }
  pthread_join(thread, nullptr);
  return ok_status();
}

}  // namespace tovik::platform
