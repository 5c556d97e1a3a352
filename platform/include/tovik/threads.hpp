#pragma once
// Threads with a stack size of our choosing: the shell's detached workers, and a thread
// that start-up runs one job on and waits for.

#include <cstddef>
#include <functional>
#include <string_view>

#include "tovik/result.hpp"

namespace tovik::platform {

// Stack of each detached worker. They mostly wait for the core; 2 MiB is plenty, and
// keeps a burst of them from reserving the system's larger default each.
inline constexpr std::size_t kWorkerStackSize = 2 * 1024 * 1024;

// Runs `body` on a new detached thread with kWorkerStackSize of stack. Nothing can carry
// on without the worker: when the thread cannot be started, the process reports
// "failed to spawn thread: " and the system's reason on standard error and aborts.
void spawn_detached(std::function<void()> body);

// Runs `body` on a new thread with `stack_size` bytes of stack, named `name` where the
// system keeps thread names, and waits until it has ended. The failure is the system's
// own text for why the thread could not be started; `body` has not run then.
Status run_on_thread(std::size_t stack_size, std::string_view name, std::function<void()> body);

}  // namespace tovik::platform
