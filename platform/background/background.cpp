// The background task runner over detached workers.

#include "tovik/background.hpp"
#include "tovik/threads.hpp"

namespace tovik::platform {

void run_then(std::function<void()> work, std::function<void()> after) {
  spawn_detached([work = std::move(work), after = std::move(after)] {
    try {
      work();
    } catch (...) {
      // A job that throws ends without a result; `after` is told by what it finds.
    }
    after();
  });
}

}  // namespace tovik::platform
