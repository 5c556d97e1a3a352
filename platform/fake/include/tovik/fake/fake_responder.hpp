#pragma once
// The answer channel of one page-to-host call in the in-memory backend: it keeps the
// first answer and counts them all, from any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "tovik/app.hpp"
#include "tovik/fake/default_wait.hpp"

namespace tovik::fake {

// The first answer given to one page-to-host call.
class FakeResponder : public platform::CommandResponder {
 public:
  struct Answer {
    bool resolved = false;  // resolved with null; otherwise rejected with `text`
    std::string text;
  };
  void resolve_null() override;
  void reject(std::string text) override;
  std::optional<Answer> answer() const;
  std::optional<Answer> wait(std::chrono::milliseconds timeout = kDefaultWait) const;
  int answers_given() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable answered_;
  std::optional<Answer> answer_;
  int count_ = 0;
};

}  // namespace tovik::fake
