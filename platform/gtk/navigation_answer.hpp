#pragma once
// The answer to a navigation that another thread posts to the main thread and waits for.
// When the posted task is dropped without running (the loop has ended), the waiter still
// gets an answer.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "tovik/result.hpp"

namespace tovik::platform::gtk {

struct NavigationAnswer {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Status> status;

  // Only the first answer counts.
  void give(Status s) {
    std::lock_guard lock(mutex);
    if (!status) status = std::move(s);
    ready.notify_all();
  }
  Status wait() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return status.has_value(); });
    return *status;
  }
};

// Held by the posted task: answers "the event loop has ended" when the task is released
// without having answered.
class AnswerOnDrop {
 public:
  explicit AnswerOnDrop(std::shared_ptr<NavigationAnswer> answer) : answer_(std::move(answer)) {}
  AnswerOnDrop(const AnswerOnDrop&) = delete;
  AnswerOnDrop& operator=(const AnswerOnDrop&) = delete;
  ~AnswerOnDrop() { answer_->give(Failure{"the event loop has ended"}); }

 private:
  std::shared_ptr<NavigationAnswer> answer_;
};

}  // namespace tovik::platform::gtk
