// The core channel's streams on Windows: the standard handles the channel keeps, and the
// console test asked again on every exchange.

#include "tovik/std_streams.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "windows/support/std_handles.hpp"

namespace tovik::platform {
namespace {

using windows_testing::NamedPipe;
using windows_testing::StdHandleSwap;

// The test treats a stream's native value as the Windows handle itself.
HANDLE handle_of(NativeStream native) {
  return reinterpret_cast<HANDLE>(native);
}

Pipe new_pipe() {
  Result<Pipe> made = make_pipe();
  if (!made.ok()) ADD_FAILURE() << made.error();
  return std::move(made.value());
}

// Handle zero is refused both for reading and for writing.
TEST(WindowsStreams, ANullHandleIsNoStream) {
  char byte;
  EXPECT_FALSE(ByteInput(StreamHandle::borrowed(0)).read_some({&byte, 1}).ok());
  EXPECT_FALSE(ByteOutput(StreamHandle::borrowed(0)).write_all("ticket\n").ok());
}

TEST(TakeStandardStreams, TheChannelKeepsTheStandardHandlesAndNeverClosesThem) {
  Pipe answers = new_pipe();
  Pipe requests = new_pipe();
  // The swaps are declared after the pipes, so they are destroyed first. The real standard handles
  // come back before any pipe end closes.
  StdHandleSwap in(STD_INPUT_HANDLE, handle_of(answers.read_end.native()));
  StdHandleSwap out(STD_OUTPUT_HANDLE, handle_of(requests.write_end.native()));
  {
    StandardStreams taken = take_standard_streams();
    // The channel holds the very same handle values, not duplicates.
    EXPECT_EQ(taken.input.native(), answers.read_end.native());
    EXPECT_EQ(taken.output.native(), requests.write_end.native());
    ASSERT_TRUE(answers.write_end.write_all("answer\n").ok());
    char buffer[16];
    Result<std::size_t> n = taken.input.read_some(buffer);
    ASSERT_TRUE(n.ok()) << n.error();
    EXPECT_EQ(std::string(buffer, n.value()), "answer\n");
    ASSERT_TRUE(taken.output.write_all("ticket\n").ok());
  }
  // Still open once the taken streams are gone.
  char request[16];
  // Reading here only works if the taken output left requests.write_end open when it was
  // destroyed.
  Result<std::size_t> n = requests.read_end.read_some(request);
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(std::string(request, n.value()), "ticket\n");
  ASSERT_TRUE(requests.write_end.write_all("more\n").ok());
}

TEST(TakeStandardStreams, TheConsoleTestLooksAtStandardInputOnEveryExchange) {
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  // The first name follows the MSYS terminal pipe pattern and the second does not. Both embed the
  // process id so that concurrent test runs do not collide.
  NamedPipe terminal(L"msys-" + id + L"e-pty0-from-master");
  NamedPipe other(L"tovik-" + id + L"-requests");
  ASSERT_NE(terminal.client, INVALID_HANDLE_VALUE);
  ASSERT_NE(other.client, INVALID_HANDLE_VALUE);
  Pipe anonymous = new_pipe();

  // The streams are taken while standard input is an anonymous pipe. Every later swap happens
  // after taking, so input_is_console passes only if it reads standard input again each time.
  StdHandleSwap start(STD_INPUT_HANDLE, handle_of(anonymous.read_end.native()));
  StandardStreams taken = take_standard_streams();
  const struct {
    const char* name;
    HANDLE handle;
    bool console;
  } exchanges[] = {
      {"anonymous pipe", handle_of(anonymous.read_end.native()), false},
      {"terminal pipe", terminal.client, true},
      {"other named pipe", other.client, false},
      {"no handle", nullptr, false},
      {"invalid handle", INVALID_HANDLE_VALUE, false},
      {"terminal pipe again", terminal.client, true},
  };
  // Each swap lasts one iteration. Ending on the terminal pipe after several false cases catches
  // an answer that sticks from an earlier exchange.
  for (const auto& exchange : exchanges) {
    StdHandleSwap now(STD_INPUT_HANDLE, exchange.handle);
    EXPECT_EQ(taken.input_is_console(), exchange.console) << exchange.name;
  }
}

}  // namespace
}  // namespace tovik::platform
