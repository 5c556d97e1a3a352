#pragma once
// What the Windows tests of standard input stand in its place: a standard handle swapped
// for a while, and named pipes, which count as a console when an MSYS or Cygwin terminal
// names them.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace tovik::windows_testing {

// Puts `handle` in place of a standard handle for the life of the object.
class StdHandleSwap {
 public:
  StdHandleSwap(DWORD which, HANDLE handle) : which_(which), saved_(GetStdHandle(which)) {
    EXPECT_TRUE(SetStdHandle(which, handle));
  }
  ~StdHandleSwap() { SetStdHandle(which_, saved_); }
  StdHandleSwap(const StdHandleSwap&) = delete;
  StdHandleSwap& operator=(const StdHandleSwap&) = delete;

 private:
  DWORD which_;
  HANDLE saved_;
};

// A named pipe whose client end can stand where standard input would be.
struct NamedPipe {
  explicit NamedPipe(const std::wstring& name) {
    const std::wstring path = L"\\\\.\\pipe\\" + name;
    server = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                              4096, 4096, 0, nullptr);
    client = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~NamedPipe() {
    CloseHandle(client);
    CloseHandle(server);
  }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;
  HANDLE server;
  HANDLE client;
};

}  // namespace tovik::windows_testing
