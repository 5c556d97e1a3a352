// The core channel's streams over Windows handles. Windows has no signal for a reader
// that has gone: the write fails, and that is all.

#include "tovik/std_streams.hpp"

#include <windows.h>

#include <algorithm>

#include "error_text.hpp"
#include "tovik/stdin_console.hpp"

namespace tovik::platform {
namespace {

HANDLE handle_of(NativeStream native) {
  return reinterpret_cast<HANDLE>(native);
}

NativeStream native_of(HANDLE handle) {
  return reinterpret_cast<NativeStream>(handle);
}

// ReadFile and WriteFile count in DWORDs; larger buffers go in pieces.
DWORD piece_size(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
}

}  // namespace

void StreamHandle::close() {
  if (owned_ && native_ != kNoStream && native_ != 0) CloseHandle(handle_of(native_));
  native_ = kNoStream;
  owned_ = false;
}

Result<std::size_t> ByteInput::read_some(std::span<char> buffer) const {
  DWORD n = 0;
  if (ReadFile(handle_of(native()), buffer.data(), piece_size(buffer.size()), &n, nullptr)) {
    return static_cast<std::size_t>(n);
  }
  // A pipe whose writer has closed its end reports a broken pipe: that is its end.
  if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
  return Failure{win32::last_error_text()};
}

bool ByteInput::wait_readable(std::chrono::milliseconds wait) const {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    DWORD available = 0;
    // A closed writer, or a stream that is no pipe, does not block a read either.
    if (!PeekNamedPipe(handle_of(native()), nullptr, 0, nullptr, &available, nullptr)) return true;
    if (available > 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(1);
  }
}

Status ByteOutput::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!WriteFile(handle_of(native()), bytes.data(), piece_size(bytes.size()), &n, nullptr)) {
      return Failure{win32::last_error_text()};
    }
    if (n == 0) return Failure{"the stream took no bytes"};
    bytes.remove_prefix(n);
  }
  return ok_status();
}

StandardStreams take_standard_streams() {
  // The channel reads and writes the standard handles where they are, and the console
  // test looks at the standard input handle again on every exchange.
  return StandardStreams{
      ByteInput(StreamHandle::borrowed(native_of(GetStdHandle(STD_INPUT_HANDLE)))),
      ByteOutput(StreamHandle::borrowed(native_of(GetStdHandle(STD_OUTPUT_HANDLE)))),
      [] { return stdin_is_console(); }};
}

Result<Pipe> make_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) return Failure{win32::last_error_text()};
  return Pipe{ByteInput(StreamHandle::owned(native_of(read))),
              ByteOutput(StreamHandle::owned(native_of(write)))};
}

}  // namespace tovik::platform
