// The background task runner that the shell's commands run their jobs on.

#include "tovik/background.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;

// What `done` was handed, once it has been called.
template <typename T>
class Outcome {
 public:
  std::function<void(std::optional<T>)> receiver() {
    return [this](std::optional<T> got) {
      std::lock_guard lock(mutex_);
      got_ = std::move(got);
      thread_ = std::this_thread::get_id();
      done_ = true;
      changed_.notify_all();
    };
  }
  // Waits until `done` has run; fails the test when it does not come in time.
  std::optional<T> wait() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 10s, [this] { return done_; })) ADD_FAILURE() << "never done";
    return got_;
  }
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::optional<T> got_;
  std::thread::id thread_;
};

TEST(RunInBackground, HandsOnWhatTheJobReturnedFromAWorker) {
  Outcome<std::string> outcome;
  std::thread::id job_thread;
  run_in_background<std::string>(
      [&] {
        job_thread = std::this_thread::get_id();
        return std::string("ticket");
      },
      outcome.receiver());
  EXPECT_EQ(outcome.wait(), std::optional<std::string>("ticket"));
  EXPECT_NE(job_thread, std::this_thread::get_id());
  EXPECT_EQ(outcome.thread(), job_thread);
}

TEST(RunInBackground, AJobThatThrowsEndsWithoutAResult) {
  Outcome<int> thrown;
  run_in_background<int>([]() -> int { throw std::runtime_error("worker failed"); },
                         thrown.receiver());
  EXPECT_EQ(thrown.wait(), std::nullopt);

  Outcome<int> odd;
  run_in_background<int>([]() -> int { throw 42; }, odd.receiver());
  EXPECT_EQ(odd.wait(), std::nullopt);
}

}  // namespace
}  // namespace tovik::platform
