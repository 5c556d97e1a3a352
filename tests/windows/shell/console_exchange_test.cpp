// The core channel as the program takes it on Windows: the standard handles, and the
// console test of standard input asked again before every exchange.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shell/core_link.hpp"
#include "tovik/std_streams.hpp"
#include "windows/support/std_handles.hpp"

namespace tovik::shell {
namespace {

using namespace std::chrono_literals;
using windows_testing::NamedPipe;
using windows_testing::StdHandleSwap;

HANDLE handle_of(platform::NativeStream native) {
  return reinterpret_cast<HANDLE>(native);
}

platform::Pipe new_pipe() {
  Result<platform::Pipe> made = platform::make_pipe();
  if (!made.ok()) ADD_FAILURE() << made.error();
  return std::move(made.value());
}

std::wstring with_process_id(const wchar_t* prefix, const wchar_t* suffix) {
  return prefix + std::to_wstring(GetCurrentProcessId()) + suffix;
}

// The core on the far side of the standard handles, and a shell that took them over as
// the program does at start-up. Standard input may change under the shell later.
class ConsoleExchange : public ::testing::Test {
 protected:
  // The core's end of the shell's standard input: the core's pipe in front of the shell.
  HANDLE core_pipe() const { return handle_of(answers_.read_end.native()); }
  // True when the shell has written a request (one is read and checked then).
  bool took_request(const std::string& expected) {
    if (!requests_.read_end.wait_readable(0ms)) return false;
    char request[64];
    Result<std::size_t> n = requests_.read_end.read_some(request);
    EXPECT_TRUE(n.ok()) << n.error();
    if (n.ok()) {
      EXPECT_EQ(std::string(request, n.value()), expected);
    }
    return true;
  }

  NamedPipe terminal_{with_process_id(L"msys-", L"e-pty0-from-master")};
  platform::Pipe answers_ = new_pipe();
  platform::Pipe requests_ = new_pipe();
  StdHandleSwap in_{STD_INPUT_HANDLE, core_pipe()};
  StdHandleSwap out_{STD_OUTPUT_HANDLE, handle_of(requests_.write_end.native())};
  Shell shell_{CoreStreams(platform::take_standard_streams())};
};

TEST_F(ConsoleExchange, AConsoleInFrontOfAnyExchangeFailsItAndWritesNothing) {
  NamedPipe other(with_process_id(L"tovik-", L"-exchange"));
  ASSERT_NE(terminal_.client, INVALID_HANDLE_VALUE);
  ASSERT_NE(other.client, INVALID_HANDLE_VALUE);
  const struct {
    const char* name;
    HANDLE input;
    bool console;
  } exchanges[] = {
      {"the core's pipe", core_pipe(), false},
      {"terminal pipe", terminal_.client, true},
      {"other named pipe", other.client, false},
      {"terminal pipe again", terminal_.client, true},
      {"the core's pipe again", core_pipe(), false},
  };
  for (const auto& exchange : exchanges) {
    SCOPED_TRACE(exchange.name);
    StdHandleSwap now(STD_INPUT_HANDLE, exchange.input);
    // An answer waits in the channel either way: a console must keep the shell from it.
    if (!answers_.read_end.wait_readable(0ms)) {
      ASSERT_TRUE(answers_.write_end.write_all("ok\n").ok());
    }
    Result<std::string> answer = ask_core(shell_, "ticket");
    if (exchange.console) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), "Open Tovik from the Tovik app.");
      EXPECT_FALSE(took_request("")) << "a request was written";
    } else {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(answer.value(), "ok\n");
      EXPECT_TRUE(took_request("ticket\n"));
    }
  }
}

// The ticket, which stores the core's port, goes the same way: refused in front of a
// console with the core's answer waiting, accepted once standard input is a pipe again.
TEST_F(ConsoleExchange, ATicketAskedFromAConsoleIsRefused) {
  ASSERT_NE(terminal_.client, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(answers_.write_end.write_all("ok 8080 0123abcd.ef\n").ok());
  {
    StdHandleSwap console(STD_INPUT_HANDLE, terminal_.client);
    Result<Ticket> ticket = request_ticket(shell_);
    ASSERT_FALSE(ticket.ok());
    EXPECT_EQ(ticket.error(), "Open Tovik from the Tovik app.");
    EXPECT_FALSE(took_request("")) << "a request was written";
    EXPECT_EQ(shell_.CORE_PORT.load(), 0);
  }
  Result<Ticket> ticket = request_ticket(shell_);
  ASSERT_TRUE(ticket.ok()) << ticket.error();
  EXPECT_EQ(ticket.value().token, "0123abcd.ef");
  EXPECT_EQ(shell_.CORE_PORT.load(), 8080);
  EXPECT_TRUE(took_request("ticket\n"));
}

}  // namespace
}  // namespace tovik::shell
