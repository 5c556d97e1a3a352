// The line channel to the core over the shell's standard input and output.

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>

#include "shell/shell.hpp"
#include "shell/text.hpp"
#include "tovik/stdin_console.hpp"

namespace tovik::shell {

namespace {

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the shell.
// A core that has gone is an ordinary failed exchange here, so the signal is ignored for
// the whole process (the write then fails with EPIPE). Pipes have no per-call way to ask
// for that, and nothing else in the shell wants the signal.
void ignore_broken_pipe_signal() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the buffer holds a line feed or the stream ends. False on a read error.
bool fill_line(CoreStreams& streams) {
  char piece[4096];
  while (streams.buffer().find('\n') == std::string::npos && !streams.eof()) {
    const ssize_t n = ::read(streams.in_fd(), piece, sizeof piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      streams.eof() = true;
    } else {
      streams.buffer().append(piece, static_cast<std::size_t>(n));
    }
  }
  return true;
}

Result<std::string> failure() {
  return Result<std::string>::failure(std::string(kCoreLinkFailure));
}

Result<std::string> exchange(CoreStreams& streams, std::string_view word) {
  if (streams.input_is_console()) return failure();

  ignore_broken_pipe_signal();
  std::string request(word);
  request += '\n';
  // The descriptor is unbuffered: once every byte is written there is nothing to flush.
  if (!write_all(streams.out_fd(), request)) return failure();

  if (!fill_line(streams)) return failure();
  std::string& buffer = streams.buffer();
  if (buffer.empty()) return failure();  // the stream ended before this answer began

  const std::size_t line_feed = buffer.find('\n');
  const std::size_t length = line_feed == std::string::npos ? buffer.size() : line_feed + 1;
  std::string answer = buffer.substr(0, length);
  buffer.erase(0, length);
  if (!is_valid_utf8(answer)) return failure();
  return answer;
}

}  // namespace

CoreStreams::CoreStreams(int in_fd, int out_fd, bool check_console)
    : in_fd_(in_fd), out_fd_(out_fd), check_console_(check_console) {}

bool CoreStreams::input_is_console() const {
  if (!check_console_) return false;
  if (console_test_) return console_test_();
  return in_fd_ == 0 && platform::stdin_is_console();
}

Result<std::string> ask_core(Shell& shell, std::string_view word) {
  auto held = shell.core_lock.lock();
  if (held.broken()) return failure();
  return exchange(shell.streams, word);
}

}  // namespace tovik::shell
