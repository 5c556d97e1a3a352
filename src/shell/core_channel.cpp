// The line channel to the core over the shell's standard input and output.

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>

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

// Reads until the buffer holds a whole line or the stream ends. The length of the answer
// (line feed included, or all that is left at the end), or nullopt on a read error.
std::optional<std::size_t> fill_line(CoreStreams& streams) {
  AnswerBuffer& answers = streams.answers();
  char piece[4096];
  while (true) {
    if (auto length = answers.line_length()) return length;
    if (streams.eof()) return answers.size();
    const ssize_t n = ::read(streams.in_fd(), piece, sizeof piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) {
      streams.eof() = true;
    } else {
      answers.append(std::string_view(piece, static_cast<std::size_t>(n)));
    }
  }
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

  const std::optional<std::size_t> length = fill_line(streams);
  if (!length) return failure();
  if (*length == 0) return failure();  // the stream ended before this answer began

  std::string answer = streams.answers().take(*length);
  if (!is_valid_utf8(answer)) return failure();
  return answer;
}

}  // namespace

std::optional<std::size_t> AnswerBuffer::line_length() {
  // Only the bytes that arrived since the last search can hold the line feed.
  const std::size_t from = searched_;
  const void* found = std::memchr(bytes_.data() + from, '\n', bytes_.size() - from);
  if (found == nullptr) {
    bytes_searched_ += bytes_.size() - from;
    searched_ = bytes_.size();
    return std::nullopt;
  }
  const std::size_t line_feed =
      static_cast<std::size_t>(static_cast<const char*>(found) - bytes_.data());
  bytes_searched_ += line_feed + 1 - from;
  searched_ = line_feed;
  return line_feed + 1;
}

std::string AnswerBuffer::take(std::size_t length) {
  std::string line = bytes_.substr(0, length);
  bytes_.erase(0, length);
  searched_ = searched_ > length ? searched_ - length : 0;
  return line;
}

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
