// Whether standard input is a console, and the terminal pipe names that count as one.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tovik/stdin_console.hpp"

namespace tovik::platform {
namespace {

TEST(TerminalPipeName, Table) {
  const std::pair<std::u16string, bool> cases[] = {
      {u"\\Device\\NamedPipe\\msys-1888ae32e00d56aa-pty0-from-master", true},
      {u"\\Device\\NamedPipe\\cygwin-e022582115c10879-pty3-to-master", true},
      {u"msys-1-pty0", true},  // no backslash: the whole name counts
      {u"\\msys-x-pty", true},
      {u"\\Device\\NamedPipe\\msys-1888ae32e00d56aa-from-master", false},
      {u"\\Device\\NamedPipe\\other-pty0-from-master", false},
      {u"\\Device\\NamedPipe\\xmsys-1-pty0", false},
      {u"\\Device\\msys-1-pty0\\other", false},  // only the last component counts
      {u"\\Device\\NamedPipe\\MSYS-1-pty0", false},
      {u"\\Device\\NamedPipe\\msys-1-PTY0", false},
      {u"\\Device\\NamedPipe\\cygwin-pty", true},
      {u"\\Device\\NamedPipe\\cygwin", false},
      {u"msys-1-pty0\\", false},
      {u"", false},
  };
  for (const auto& [name, terminal] : cases) {
    EXPECT_EQ(is_terminal_pipe_name(name), terminal)
        << std::string(name.begin(), name.end());  // the names are ASCII
  }
}

// Puts `fd` in place of standard input for the life of the object.
class StdinSwap {
 public:
  explicit StdinSwap(int fd) : saved_(::dup(0)) { EXPECT_EQ(::dup2(fd, 0), 0); }
  ~StdinSwap() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(StdinIsConsole, ATerminalIsAConsoleAndAPipeIsNot) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    StdinSwap swap(fds[0]);
    EXPECT_FALSE(stdin_is_console());
  }
  ::close(fds[0]);
  ::close(fds[1]);

  const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  {
    StdinSwap swap(file);
    EXPECT_FALSE(stdin_is_console());
  }
  ::close(file);

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0) << "no pseudo terminal to stand in for a console";
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  {
    StdinSwap swap(terminal);
    EXPECT_TRUE(stdin_is_console());
  }
  ::close(terminal);
  ::close(master);
}

}  // namespace
}  // namespace tovik::platform
