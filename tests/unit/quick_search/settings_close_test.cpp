// A save whose temporary file fails to close. This program defines close() itself, so the
// settings code linked into it calls this one; it passes every call on to the next close
// in line (the sanitizer runtime's or the C library's), and only while a test arms it does
// it make the close of the temporary file fail. It lives in a program of its own so that
// no other test runs with it in place.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ostream>
#include <string>
#include <string_view>

#include "quick_search/settings.hpp"
#include "support/temp_home.hpp"

namespace {

struct CloseFault {
  int error;                 // what the failed close reports in errno
  bool loses_data;           // whether the file's bytes are gone by the time it is closed
  std::atomic<int> seen{0};  // how many closes of the temporary file it failed
};

std::atomic<CloseFault*> armed_fault{nullptr};

using CloseFunction = int (*)(int);

CloseFunction next_close() {
  static const CloseFunction next = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
  return next;
}

// Whether the descriptor is open on the settings' temporary file.
bool is_temporary_file(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  if (n <= 0) return false;
  return std::string_view(target, static_cast<std::size_t>(n)).ends_with("/quick-search.next");
}

}  // namespace

extern "C" int close(int fd) {
  CloseFault* fault = armed_fault.load();
  if (fault == nullptr || !is_temporary_file(fd)) return next_close()(fd);
  ++fault->seen;
  // A write the system deferred and then could not carry out: what reached the file is
  // gone, and only the close hears of it. Either way the descriptor is released, as
  // Linux does for every close.
  if (fault->loses_data && ::ftruncate(fd, 0) != 0) ADD_FAILURE() << "could not empty the file";
  next_close()(fd);
  errno = fault->error;
  return -1;
}

namespace tovik::quick_search {
namespace {

using testing::read_file;
using testing::TempHome;
using testing::write_file;

// Makes the close of the temporary file fail while it lives.
class FailTemporaryClose {
 public:
  FailTemporaryClose(int error, bool loses_data) : fault_{error, loses_data} {
    armed_fault.store(&fault_);
  }
  ~FailTemporaryClose() { armed_fault.store(nullptr); }
  FailTemporaryClose(const FailTemporaryClose&) = delete;
  FailTemporaryClose& operator=(const FailTemporaryClose&) = delete;
  int seen() const { return fault_.seen.load(); }

 private:
  CloseFault fault_;
};

struct CloseCase {
  const char* name;
  int error;
  bool loses_data;
  bool saves;  // whether the save stands, or the stored setting stays
};

void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.name;
}

std::string outcome(const Status& saved) {
  return saved.ok() ? "saved" : saved.error();
}

class SaveWhenCloseFails : public TempHome, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(SaveWhenCloseFails, KeepsWhatTheFileCanStillGive) {
  const CloseCase& c = GetParam();
  write_file(settings(), "on Control+Alt+KeyQ\n");
  Status saved = ok_status();
  int seen = 0;
  {
    FailTemporaryClose fail(c.error, c.loses_data);
    saved = save_quick_settings(false, "Control+Alt+KeyK");
    seen = fail.seen();
  }
  ASSERT_EQ(seen, 1) << "the temporary file was not closed exactly once";
  EXPECT_EQ(outcome(saved), c.saves ? "saved" : kSaveFailed);
  EXPECT_EQ(read_file(settings()), c.saves ? "off Control+Alt+KeyK\n" : "on Control+Alt+KeyQ\n");
  // What the next start reads.
  LoadedSetting loaded = load_quick_settings();
  EXPECT_EQ(loaded.keys, c.saves ? "Control+Alt+KeyK" : "Control+Alt+KeyQ");
  EXPECT_EQ(loaded.on, !c.saves);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveWhenCloseFails,
    ::testing::Values(
        // A network file system reports a deferred write that failed at the close: the
        // temporary file is empty and must not replace the stored one.
        CloseCase{"deferred_write_lost", EIO, true, false},
        // A signal cut the close short after the data was written and the descriptor
        // released: the save stands. Closing again would hit a released descriptor.
        CloseCase{"interrupted", EINTR, false, true}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovik::quick_search
