#pragma once
// A private settings folder for the targets that save and load the quick-search setting:
// made once per process, named by TOVIK_HOME, removed when the process ends. It lives in
// memory where the system offers that (/dev/shm): a save replaces the file by a rename,
// which a disk file system may flush, and that would slow a run to a hundred inputs a
// second.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tovik::fuzz {

// libFuzzer ends a run that found a failing input, hit a time-out or was interrupted with
// _Exit, past every exit handler. So a helper process removes the folder once this one has
// ended, however it ended: it waits for the end of a pipe that only this process holds.
inline void remove_when_this_process_ends(const std::string& folder) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
  const pid_t helper = ::fork();
  if (helper < 0) std::abort();
  if (helper == 0) {
    ::close(ends[1]);
    // A session of its own: Control+C in the terminal interrupts the run, not the helper.
    ::setsid();
    // It holds nothing of the run's but its end of the pipe: no output stream that a
    // reader waits to see closed.
    const int waits_on = ::fcntl(ends[0], F_DUPFD, 3);
    if (waits_on < 0) ::_exit(127);
    const int null_device = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null_device, fd);
    ::close_range(3, static_cast<unsigned>(waits_on) - 1, 0);
    ::close_range(static_cast<unsigned>(waits_on) + 1, ~0U, 0);
    char byte;
    while (::read(waits_on, &byte, 1) < 0 && errno == EINTR) {
    }
    ::execlp("rm", "rm", "-rf", "--", folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[0]);  // the write end stays open, unused, until this process ends
}

inline const std::filesystem::path& fuzz_home() {
  static const std::filesystem::path home = [] {
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::is_directory("/dev/shm", ignored)
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
    std::string pattern = (parent / "tovik-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("TOVIK_HOME", pattern.c_str(), 1);
    remove_when_this_process_ends(pattern);
    // A run that ends normally has its folder gone by the time it has ended.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::getenv("TOVIK_HOME"), ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return home;
}

}  // namespace tovik::fuzz
