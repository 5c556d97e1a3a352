// Detached threads for the shell's short-lived workers.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "tovik/app.hpp"

namespace tovik::platform {

void spawn_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    // Nothing can carry on without the worker: say why and end.
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace tovik::platform
