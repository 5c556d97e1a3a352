// Threads with a chosen stack size on Windows: the 8 MiB context thread and the workers.

#include "tovik/threads.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

namespace tovik::platform {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

std::size_t stack_reserved_here() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return high - low;
}

// Touches `bytes` of stack, so that a smaller stack overflows.
__attribute__((noinline)) int use_stack(std::size_t bytes) {
  volatile char* block = static_cast<volatile char*>(__builtin_alloca(bytes));
  for (std::size_t i = 0; i < bytes; i += 4096) block[i] = static_cast<char>(i >> 12);
  return block[bytes / 2];
}

TEST(RunOnThread, ABodyNeedingMoreThanTwoMebibytesOfStackRunsOnTheEightMebibyteThread) {
  std::size_t reserved = 0;
  DWORD thread_id = 0;
  int touched = -1;
  Status ran = run_on_thread(8 * kMiB, "tovik-context", [&] {
    reserved = stack_reserved_here();
    thread_id = GetCurrentThreadId();
    touched = use_stack(6 * kMiB);
  });
  ASSERT_TRUE(ran.ok()) << ran.error();
  // The wait: the body has finished when the call returns.
  EXPECT_GE(touched, 0);
  EXPECT_NE(thread_id, GetCurrentThreadId());
  EXPECT_GE(reserved, 8 * kMiB);
}

TEST(RunOnThread, AThreadThatCannotBeMadeIsTheSystemsErrorAndTheBodyNeverRuns) {
  bool body_ran = false;
  // No system reserves a stack of half the address space.
  Status ran = run_on_thread(std::size_t{1} << 46, "tovik-context", [&] { body_ran = true; });
  ASSERT_FALSE(ran.ok());
  EXPECT_FALSE(body_ran);
  EXPECT_FALSE(ran.error().empty());
  EXPECT_NE(ran.error().back(), '\n');
}

TEST(SpawnDetached, RunsTheBodyOnAWorkerWithATwoMebibyteStack) {
  std::promise<std::size_t> seen;
  auto reserved = seen.get_future();
  spawn_detached([&seen] {
    use_stack(kMiB);
    seen.set_value(stack_reserved_here());
  });
  ASSERT_EQ(reserved.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const std::size_t size = reserved.get();
  EXPECT_GE(size, 2 * kMiB);
  EXPECT_LT(size, 4 * kMiB);
}

}  // namespace
}  // namespace tovik::platform
