#pragma once
// Byte streams for the core channel: the shell's standard input and output, taken over
// for the channel, and pipes for tests that stand in for the core.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "tovik/result.hpp"

namespace tovik::platform {

// A system stream as an integer: a file descriptor on POSIX, a HANDLE on Windows.
using NativeStream = std::intptr_t;
// No stream: -1 is both the invalid descriptor and INVALID_HANDLE_VALUE.
inline constexpr NativeStream kNoStream = -1;

// Holds one system stream. An owned stream is closed with its holder; a borrowed one is
// left open for whoever lent it.
class StreamHandle {
 public:
  StreamHandle() = default;
  static StreamHandle owned(NativeStream native) { return StreamHandle(native, true); }
  static StreamHandle borrowed(NativeStream native) { return StreamHandle(native, false); }

  StreamHandle(StreamHandle&& other) noexcept
      : native_(std::exchange(other.native_, kNoStream)),
        owned_(std::exchange(other.owned_, false)) {}
  StreamHandle& operator=(StreamHandle&& other) noexcept {
    if (this != &other) {
      close();
      native_ = std::exchange(other.native_, kNoStream);
      owned_ = std::exchange(other.owned_, false);
    }
    return *this;
  }
  StreamHandle(const StreamHandle&) = delete;
  StreamHandle& operator=(const StreamHandle&) = delete;
  ~StreamHandle() { close(); }

  NativeStream native() const { return native_; }
  // Closes the stream when owned; either way the holder holds no stream afterwards.
  void close();

 private:
  StreamHandle(NativeStream native, bool owned) : native_(native), owned_(owned) {}
  NativeStream native_ = kNoStream;
  bool owned_ = false;
};

// The reading end of a byte stream. Without a stream every read fails.
class ByteInput {
 public:
  ByteInput() = default;
  explicit ByteInput(StreamHandle stream) : stream_(std::move(stream)) {}

  // Waits for bytes and reads at most `buffer.size()` of them: the count read, 0 at the
  // end of the stream, or the system's text for a read error. Interrupted reads are
  // repeated.
  Result<std::size_t> read_some(std::span<char> buffer) const;
  // True when bytes or the end of the stream are waiting, or arrive within `wait`.
  // Tests use it to wait for a request without blocking for good.
  bool wait_readable(std::chrono::milliseconds wait) const;

  NativeStream native() const { return stream_.native(); }
  void close() { stream_.close(); }

 private:
  StreamHandle stream_;
};

// The writing end of a byte stream. Without a stream every write fails.
class ByteOutput {
 public:
  ByteOutput() = default;
  explicit ByteOutput(StreamHandle stream) : stream_(std::move(stream)) {}

  // Writes every byte, repeating interrupted and partial writes. A reader that has gone
  // is an ordinary failure like any other, never a signal that ends the process; a write
  // that takes no bytes fails too. Nothing is buffered, so nothing needs a flush.
  Status write_all(std::string_view bytes) const;

  NativeStream native() const { return stream_.native(); }
  void close() { stream_.close(); }

 private:
  StreamHandle stream_;
};

// The channel's two streams and its console test.
struct StandardStreams {
  ByteInput input;
  ByteOutput output;
  // Whether standard input is a console (the shell was started by hand rather than by the
  // core, which connects pipes): asked before every exchange.
  std::function<bool()> input_is_console;
};

// Takes the standard streams for the core channel, once, at start-up.
// POSIX: the channel gets private close-on-exec copies of descriptors 0 and 1; 0 then
// reads /dev/null and 1 writes to standard error (or /dev/null without one), so nothing
// else in the process or its children can write into the channel or read the core's
// answers, and the core sees end of file when the shell ends. Whether input is a console
// is decided then, once. Windows: the standard handles stay where they are, and the
// console test looks at the standard input handle on every exchange.
// The returned streams are never closed.
StandardStreams take_standard_streams();

// An anonymous pipe whose ends are closed with their holders and are not inherited by
// child processes.
struct Pipe {
  ByteInput read_end;
  ByteOutput write_end;
};
Result<Pipe> make_pipe();

}  // namespace tovik::platform
