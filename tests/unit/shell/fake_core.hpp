#pragma once
// A stand-in for the core on the far side of two pipes: the shell writes its requests
// into one and reads its answers from the other.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"
#include "tovik/fake/fake_app.hpp"

namespace tovik::shell::testing {

class FakeCore {
 public:
  FakeCore() {
    int requests[2];
    int answers[2];
    if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) std::abort();
    request_read_ = requests[0];
    shell_out_ = requests[1];
    shell_in_ = answers[0];
    answer_write_ = answers[1];
  }
  FakeCore(const FakeCore&) = delete;
  FakeCore& operator=(const FakeCore&) = delete;
  ~FakeCore() {
    for (int fd : {request_read_, shell_out_, shell_in_, answer_write_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // The shell's ends, for a Shell made in a test.
  CoreStreams streams() const { return CoreStreams(shell_in_, shell_out_, true); }
  std::shared_ptr<Shell> make_shell() const { return std::make_shared<Shell>(streams()); }

  // Writes raw bytes as the core's answer.
  void answer(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(answer_write_, bytes.data(), bytes.size());
      if (n <= 0) std::abort();
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // The core closes its end of the shell's standard input.
  void close_answers() {
    ::close(answer_write_);
    answer_write_ = -1;
  }
  // The core goes away: it stops reading requests too.
  void close_requests() {
    ::close(request_read_);
    request_read_ = -1;
  }

  // Reads one request line (line feed included), or whatever arrived when the time is up.
  std::string read_request(std::chrono::milliseconds timeout = fake::kDefaultWait) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (line.empty() || line.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readable(static_cast<int>(left.count()))) break;
      char c;
      if (::read(request_read_, &c, 1) != 1) break;
      line += c;
    }
    return line;
  }
  // True when a request byte is waiting (or arrives within `wait`).
  bool has_request(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const {
    return readable(static_cast<int>(wait.count()));
  }
  // Everything requested so far, without waiting.
  std::string drain_requests() {
    std::string all;
    while (has_request()) {
      char c;
      if (::read(request_read_, &c, 1) != 1) break;
      all += c;
    }
    return all;
  }

 private:
  bool readable(int timeout_ms) const {
    pollfd p{request_read_, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
  }

  int request_read_ = -1;
  int shell_out_ = -1;
  int shell_in_ = -1;
  int answer_write_ = -1;
};

// Returns once no exchange is under way: a worker that has written its request holds
// core_lock until it has its answer.
inline void wait_until_idle(Shell& shell) {
  (void)shell.core_lock.lock();
}

}  // namespace tovik::shell::testing
