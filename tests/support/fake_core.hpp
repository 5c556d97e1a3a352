#pragma once
// A stand-in for the core on the far side of two pipes: the shell writes its requests
// into one and reads its answers from the other.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shell/core_link.hpp"
#include "tovik/fake/fake_app.hpp"
#include "tovik/std_streams.hpp"

namespace tovik::shell::testing {

// Two pipes: the shell's ends are lent out, the core's ends stay here.
class FakeCore {
 public:
  FakeCore() : requests_(open()), answers_(open()) {}

  // The shell's ends, lent out, with `console_test` telling whether a console stands in
  // front of them; without one they face no console.
  platform::StandardStreams ends(std::function<bool()> console_test = nullptr) const {
    using platform::StreamHandle;
    return platform::StandardStreams{
        platform::ByteInput(StreamHandle::borrowed(answers_.read_end.native())),
        platform::ByteOutput(StreamHandle::borrowed(requests_.write_end.native())),
        std::move(console_test)};
  }
  // The shell's ends, for a Shell made in a test, with no console in front of them.
  CoreStreams streams() const { return CoreStreams(ends()); }
  std::shared_ptr<Shell> make_shell() const { return std::make_shared<Shell>(streams()); }

  // Writes raw bytes as the core's answer.
  void answer(std::string_view bytes) const {
    if (!answers_.write_end.write_all(bytes)) std::abort();
  }
  // The core closes its end of the shell's standard input.
  void close_answers() { answers_.write_end.close(); }
  // The core goes away: it stops reading requests too.
  void close_requests() { requests_.read_end.close(); }

  // Reads one request line (line feed included), or whatever arrived when the time is up.
  std::string read_request(std::chrono::milliseconds timeout = fake::kDefaultWait) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (line.empty() || line.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !requests_.read_end.wait_readable(left)) break;
      char c;
      auto n = requests_.read_end.read_some({&c, 1});
      if (!n || n.value() != 1) break;
      line += c;
    }
    return line;
  }
  // True when a request byte is waiting (or arrives within `wait`).
  bool has_request(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const {
    return requests_.read_end.wait_readable(wait);
  }
  // Everything requested so far, without waiting.
  std::string drain_requests() {
    std::string all;
    while (has_request()) {
      char c;
      auto n = requests_.read_end.read_some({&c, 1});
      if (!n || n.value() != 1) break;
      all += c;
    }
    return all;
  }

 private:
  static platform::Pipe open() {
    auto pipe = platform::make_pipe();
    if (!pipe) std::abort();
    return std::move(pipe.value());
  }

  platform::Pipe requests_;
  platform::Pipe answers_;
};

// Returns once no exchange is under way: a worker that has written its request holds
// core_lock until it has its answer.
inline void wait_until_idle(Shell& shell) {
  (void)shell.core_lock.lock();
}

}  // namespace tovik::shell::testing
