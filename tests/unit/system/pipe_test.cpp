// Byte streams over an anonymous pipe, on every system: bytes in order, the end of the
// stream, a reader that has gone, and the wait for bytes.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tovik/std_streams.hpp"

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;

Pipe new_pipe() {
  Result<Pipe> made = make_pipe();
  if (!made.ok()) ADD_FAILURE() << made.error();
  return std::move(made.value());
}

// Reads until the end of the stream.
std::string read_to_end(const ByteInput& input) {
  std::string all;
  char piece[1000];
  while (true) {
    Result<std::size_t> n = input.read_some(piece);
    if (!n.ok()) {
      ADD_FAILURE() << n.error();
      return all;
    }
    if (n.value() == 0) return all;
    all.append(piece, n.value());
  }
}

TEST(BytePipe, BytesComeOutInOrderAndTheEndOfTheStreamReadsAsZero) {
  Pipe pipe = new_pipe();
  // More than a pipe holds, so the writer waits for the reader on the way.
  std::string sent;
  for (int i = 0; sent.size() < 300000; ++i) sent += "ticket " + std::to_string(i) + "\n";
  std::thread writer([&] {
    Status written = pipe.write_end.write_all(sent);
    EXPECT_TRUE(written.ok()) << written.error();
    pipe.write_end.close();
  });
  const std::string received = read_to_end(pipe.read_end);
  writer.join();
  EXPECT_EQ(received, sent);
  // Once ended, it stays ended.
  char byte;
  Result<std::size_t> again = pipe.read_end.read_some({&byte, 1});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), 0u);
}

TEST(BytePipe, ReadSomeTakesWhatHasArrivedWithoutWaitingForMore) {
  Pipe pipe = new_pipe();
  ASSERT_TRUE(pipe.write_end.write_all("browser\n").ok());
  char buffer[4096];
  Result<std::size_t> n = pipe.read_end.read_some(buffer);
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(std::string(buffer, n.value()), "browser\n");
}

TEST(BytePipe, WaitReadableSeesBytesAndTheEndButTimesOutOnSilence) {
  Pipe pipe = new_pipe();
  EXPECT_FALSE(pipe.read_end.wait_readable(20ms));
  ASSERT_TRUE(pipe.write_end.write_all("x").ok());
  EXPECT_TRUE(pipe.read_end.wait_readable(0ms));
  char byte;
  ASSERT_TRUE(pipe.read_end.read_some({&byte, 1}).ok());
  EXPECT_FALSE(pipe.read_end.wait_readable(0ms));
  pipe.write_end.close();
  EXPECT_TRUE(pipe.read_end.wait_readable(0ms));
}

TEST(BytePipe, WithoutAStreamReadsAndWritesFail) {
  char byte;
  EXPECT_FALSE(ByteInput().read_some({&byte, 1}).ok());
  EXPECT_FALSE(ByteOutput().write_all("ticket\n").ok());
}

TEST(BytePipe, AReaderThatHasGoneIsAFailedWrite) {
  Pipe pipe = new_pipe();
  pipe.read_end.close();
  EXPECT_FALSE(pipe.write_end.write_all("ticket\n").ok());
}

}  // namespace
}  // namespace tovik::platform
