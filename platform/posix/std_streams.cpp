// The core channel's streams over file descriptors.

#include "tovik/std_streams.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>
#include <system_error>

namespace tovik::platform {
namespace {

std::string last_error_text() {
  return std::system_category().message(errno);
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the process.
// A reader that has gone is an ordinary failed write here, so the signal is ignored for
// the whole process (the write then fails with EPIPE). Pipes have no per-call way to ask
// for that, and nothing else in the shell wants the signal.
void ignore_broken_pipe_signal() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

int fd_of(NativeStream native) {
  return static_cast<int>(native);
}

}  // namespace

void StreamHandle::close() {
  if (owned_ && native_ >= 0) ::close(fd_of(native_));
  native_ = kNoStream;
  owned_ = false;
}

Result<std::size_t> ByteInput::read_some(std::span<char> buffer) const {
  while (true) {
    const ssize_t n = ::read(fd_of(native()), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Failure{last_error_text()};
  }
}

bool ByteInput::wait_readable(std::chrono::milliseconds wait) const {
  pollfd p{fd_of(native()), POLLIN, 0};
  const auto limit = std::min<std::chrono::milliseconds::rep>(
      std::max<std::chrono::milliseconds::rep>(wait.count(), 0), std::numeric_limits<int>::max());
  return ::poll(&p, 1, static_cast<int>(limit)) > 0;
}

Status ByteOutput::write_all(std::string_view bytes) const {
  ignore_broken_pipe_signal();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_of(native()), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{last_error_text()};
    if (n == 0) return Failure{"the stream took no bytes"};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

StandardStreams take_standard_streams() {
  const bool console = ::isatty(0) == 1;
  const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  // Opened without close-on-exec: when descriptor 0 was closed, /dev/null lands on it
  // directly and must stay there for child processes (the web engine's helpers) as well.
  const int null = ::open("/dev/null", O_RDONLY);
  if (null > 0) {
    ::dup2(null, 0);
    ::close(null);
  }
  // Without a standard error, standard output goes nowhere rather than staying the channel.
  if (::dup2(2, 1) < 0) {
    const int sink = ::open("/dev/null", O_WRONLY);
    if (sink > 1) {
      ::dup2(sink, 1);
      ::close(sink);
    }
  }
  return StandardStreams{ByteInput(StreamHandle::borrowed(in)),
                         ByteOutput(StreamHandle::borrowed(out)), [console] { return console; }};
}

Result<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Failure{last_error_text()};
  return Pipe{ByteInput(StreamHandle::owned(ends[0])), ByteOutput(StreamHandle::owned(ends[1]))};
}

}  // namespace tovik::platform
