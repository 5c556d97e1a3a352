// The core channel's streams on POSIX: descriptors held or borrowed, a reader that has
// gone without SIGPIPE, and the take-over of descriptors 0 and 1.

#include "tovik/std_streams.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tovik::platform {
namespace {

// Records a failed make_pipe as a non-fatal failure with its error text, so the report names the
// calling test.
Pipe new_pipe() {
  Result<Pipe> made = make_pipe();
  if (!made.ok()) ADD_FAILURE() << made.error();
  return std::move(made.value());
}

// Two descriptors name the same file when their device and inode numbers match. A failed fstat on
// either one counts as different.
bool same_file(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Opens /dev/null afresh only for the comparison, close-on-exec so the probe is not inherited
// across exec. If the open fails, the -1 makes same_file report false.
bool is_dev_null(int fd) {
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const bool same = same_file(fd, null);
  ::close(null);
  return same;
}

// A failed F_GETFD, as on a closed descriptor, reads as not close-on-exec.
bool close_on_exec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

TEST(StreamHandle, AnOwnedStreamIsClosedWithItsHolderAndABorrowedOneIsNot) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  { ByteInput borrowed(StreamHandle::borrowed(ends[0])); }
  // F_GETFD returns -1 only once the descriptor is closed, so this shows that the borrowed holder
  // left ends[0] open.
  EXPECT_NE(::fcntl(ends[0], F_GETFD), -1);
  {
    ByteInput owned(StreamHandle::owned(ends[0]));
    ByteInput moved = std::move(owned);  // the new holder owns it; the old one holds nothing
    // Closing the moved-from holder must not touch the descriptor, which moved now owns.
    owned.close();
    EXPECT_NE(::fcntl(ends[0], F_GETFD), -1);
  }
  // Leaving the block destroyed moved, the owner, and that closed ends[0].
  EXPECT_EQ(::fcntl(ends[0], F_GETFD), -1);
  ::close(ends[1]);
}

// The death-test child starts with SIGPIPE at its default, which ends a process.
TEST(BytePipeDeathTest, AReaderThatHasGoneIsAFailedWriteNotASignal) {
  // The threadsafe style re-runs the test binary for the child instead of forking this threaded
  // process as it is.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // "Broken pipe" is the text of EPIPE: the child must end normally with the write's error, not
  // die of SIGPIPE.
  EXPECT_EXIT(
      {
        ::signal(SIGPIPE, SIG_DFL);
        Pipe pipe = new_pipe();
        pipe.read_end.close();
        Status written = pipe.write_end.write_all("ticket\n");
        std::fputs(written.ok() ? "written" : written.error().c_str(), stderr);
        std::exit(written.ok() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "Broken pipe");
}

// Runs `check` in a child whose descriptors 0 and 1 are set up by `arrange`; the child
// reports the first check that failed on a copy of standard error made beforehand (the
// arrangement may close it) and ends with 1.
#define EXPECT_IN_CHILD(arrange, check)                     \
  EXPECT_EXIT(                                              \
      {                                                     \
        const int report = ::fcntl(2, F_DUPFD_CLOEXEC, 10); \
        arrange;                                            \
        const char* failed = (check);                       \
        if (failed) ::dprintf(report, "%s\n", failed);      \
        std::exit(failed ? 1 : 0);                          \
      },                                                    \
      ::testing::ExitedWithCode(0), "")

// Returns null when every check passes, else the first failure. core_writes feeds the pipe that
// was on 0, and core_reads drains the pipe that was on 1.
const char* check_taken_pipes(int core_writes, int core_reads) {
  StandardStreams taken = take_standard_streams();
  const int in = static_cast<int>(taken.input.native());
  const int out = static_cast<int>(taken.output.native());
  // Copies at 0, 1 or 2 would sit on a standard number.
  if (in < 3 || out < 3) return "the channel's copies are below 3";
  if (!close_on_exec(in) || !close_on_exec(out)) return "the copies are inherited";
  if (!is_dev_null(0)) return "descriptor 0 is not /dev/null";
  if (close_on_exec(0)) return "descriptor 0 is closed on exec";
  if (!same_file(1, 2)) return "descriptor 1 is not standard error";
  if (taken.input_is_console()) return "a pipe counted as a console";
  // Although 0 is now /dev/null, the channel's copy must still read from the original pipe.
  if (::write(core_writes, "answer\n", 7) != 7) return "the core could not answer";
  char buffer[16];
  Result<std::size_t> n = taken.input.read_some(buffer);
  if (!n.ok() || std::string(buffer, n.value()) != "answer\n") return "the answer was not read";
  if (!taken.output.write_all("ticket\n").ok()) return "the request was not written";
  char request[16];
  if (::read(core_reads, request, sizeof request) != 7 || std::string(request, 7) != "ticket\n") {
    return "the core did not get the request";
  }
  return nullptr;
}

TEST(TakeStandardStreamsDeathTest, TheChannelGetsPrivateCopiesAndZeroAndOneGoElsewhere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int answers[2];
  int requests[2];
  // Puts the answers pipe's read end on 0 and the requests pipe's write end on 1. Exit code 2
  // marks a failed setup, since only 0 passes.
  EXPECT_IN_CHILD(
      {
        if (::pipe(answers) != 0 || ::pipe(requests) != 0) std::exit(2);
        ::dup2(answers[0], 0);
        ::dup2(requests[1], 1);
      },
      check_taken_pipes(answers[1], requests[0]));
}

// With nothing on 0, 1 or 2 before take-over, the channel has no stream, so both calls must fail.
// Descriptor 1 falls back to /dev/null because there is no standard error to copy.
const char* check_taken_closed_streams() {
  StandardStreams taken = take_standard_streams();
  char byte;
  if (taken.input.read_some({&byte, 1}).ok()) return "a closed input was read";
  if (taken.output.write_all("ticket\n").ok()) return "a closed output was written";
  if (!is_dev_null(0)) return "descriptor 0 is not /dev/null";
  if (close_on_exec(0)) return "descriptor 0 is closed on exec";
  if (!is_dev_null(1)) return "without standard error, descriptor 1 is not /dev/null";
  if (taken.input_is_console()) return "a closed input counted as a console";
  return nullptr;
}

TEST(TakeStandardStreamsDeathTest, ClosedStreamsLeaveTheChannelWithoutAndTheNumbersOnDevNull) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Descriptor 2 is closed as well, which is why the macro copies standard error for its report
  // first.
  EXPECT_IN_CHILD(
      {
        ::close(0);
        ::close(1);
        ::close(2);
      },
      check_taken_closed_streams());
}

const char* check_taken_terminal() {
  StandardStreams taken = take_standard_streams();
  // Decided at take-over: descriptor 0 is /dev/null by now, and the answer must not change.
  if (!taken.input_is_console()) return "a terminal did not count as a console";
  // Asked twice because the answer must come from take-over, not from the current descriptor 0.
  if (!taken.input_is_console()) return "the console test changed its answer";
  return nullptr;
}

TEST(TakeStandardStreamsDeathTest, ATerminalOnZeroIsAConsoleForTheWholeRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Puts a pseudo-terminal's slave side on 0. O_NOCTTY keeps it from becoming the controlling
  // terminal, and exit code 2 marks any failed step.
  EXPECT_IN_CHILD(
      {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::exit(2);
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        if (terminal < 0) std::exit(2);
        ::dup2(terminal, 0);
      },
      check_taken_terminal());
}

}  // namespace
}  // namespace tovik::platform
