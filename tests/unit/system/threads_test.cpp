// Threads with a chosen stack size: the size, the name, the wait, and failure as a value.

#include "tovik/threads.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>

namespace tovik::platform {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ThreadFacts {
  std::size_t stack_size = 0;
  bool detached = false;
  std::string name;
};

ThreadFacts facts_of_this_thread() {
  ThreadFacts facts;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return facts;
  pthread_attr_getstacksize(&attr, &facts.stack_size);
  int state = 0;
  pthread_attr_getdetachstate(&attr, &state);
  facts.detached = state == PTHREAD_CREATE_DETACHED;
  pthread_attr_destroy(&attr);
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  facts.name = name;
  return facts;
}

// Touches `bytes` of stack, so that a stack smaller than that faults.
__attribute__((noinline)) int use_stack(std::size_t bytes) {
  volatile char* block = static_cast<volatile char*>(__builtin_alloca(bytes));
  for (std::size_t i = 0; i < bytes; i += 4096) block[i] = static_cast<char>(i >> 12);
  return block[bytes / 2];
}

TEST(RunOnThread, RunsTheBodyOnANamedThreadWithTheStackAskedForAndWaits) {
  ThreadFacts facts;
  std::atomic<bool> main_thread = true;
  const pthread_t caller = pthread_self();
  Status ran = run_on_thread(kContextStack, "tovik-context", [&] {
    facts = facts_of_this_thread();
    main_thread = pthread_equal(pthread_self(), caller) != 0;
    use_stack(6 * 1024 * 1024);
  });
  ASSERT_TRUE(ran.ok()) << ran.error();
  // The wait: the body has finished when the call returns.
  EXPECT_FALSE(main_thread);
  EXPECT_EQ(facts.stack_size, kContextStack);
  EXPECT_FALSE(facts.detached);
  EXPECT_EQ(facts.name, "tovik-context");
}

TEST(RunOnThread, AThreadThatCannotBeMadeIsTheSystemsErrorAndTheBodyNeverRuns) {
  bool body_ran = false;
  // No system maps a stack of half the address space.
  Status ran = run_on_thread(std::size_t{1} << 46, "tovik-context", [&] { body_ran = true; });
  ASSERT_FALSE(ran.ok());
  EXPECT_FALSE(body_ran);
  const std::string texts[] = {std::strerror(EAGAIN), std::strerror(ENOMEM), std::strerror(EINVAL)};
  EXPECT_TRUE(ran.error() == texts[0] || ran.error() == texts[1] || ran.error() == texts[2])
      << ran.error();
}

TEST(SpawnDetached, RunsTheBodyOnADetachedWorkerWithATwoMebibyteStack) {
  std::promise<ThreadFacts> seen;
  auto facts_future = seen.get_future();
  spawn_detached([&seen] {
    use_stack(1024 * 1024);
    seen.set_value(facts_of_this_thread());
  });
  ASSERT_EQ(facts_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const ThreadFacts facts = facts_future.get();
  EXPECT_EQ(facts.stack_size, std::size_t{2} * 1024 * 1024);
  EXPECT_TRUE(facts.detached);
}

}  // namespace
}  // namespace tovik::platform
