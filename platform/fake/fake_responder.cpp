// The answer channel of one page-to-host call in the in-memory backend.

#include "tovik/fake/fake_responder.hpp"

#include <utility>

namespace tovik::fake {

void FakeResponder::resolve_null() {
  std::lock_guard lock(mutex_);
  ++count_;
  // Every answer is counted, but only the first is kept: a reject after resolve_null leaves the
  // resolved answer in place, and answers_given() then reports 2.
  if (!answer_) answer_ = Answer{true, {}};
  answered_.notify_all();
}

void FakeResponder::reject(std::string text) {
  std::lock_guard lock(mutex_);
  ++count_;
  if (!answer_) answer_ = Answer{false, std::move(text)};
  answered_.notify_all();
}

std::optional<FakeResponder::Answer> FakeResponder::answer() const {
  std::lock_guard lock(mutex_);
  return answer_;
}

std::optional<FakeResponder::Answer> FakeResponder::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate also covers an answer given before the wait began; nullopt back means the
  // timeout passed unanswered.
  answered_.wait_for(lock, timeout, [&] { return answer_.has_value(); });
  return answer_;
}

int FakeResponder::answers_given() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace tovik::fake
