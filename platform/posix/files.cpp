// Files and folders over POSIX calls; paths are passed to the system as they are.

#include "tovik/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tovik::platform {
namespace {

// Reads errno, so it has to run before any other call that may change errno; read_file and
// create_folders take the text before close or is_directory for that reason.
std::string last_error_text() {
  return std::system_category().message(errno);
}

// The system takes NUL-terminated paths: a path holding a NUL byte names no file.
bool usable(std::string_view path) {
  return path.find('\0') == std::string_view::npos;
}

// The one message given by every entry point whose path fails usable.
const Error kNulInPath = "the path holds a NUL byte";

// stat follows symbolic links, so a link to a folder counts as a folder. Any stat failure, such as
// a missing path or a denied search, reads as "not a folder".
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// write may take fewer bytes than asked, so the loop goes on from where the last call stopped.
// EINTR retries the same bytes. A zero count is a failure, which keeps the loop from spinning
// forever.
Status write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{last_error_text()};
    if (n == 0) return Failure{"the file took no bytes"};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

}  // namespace

// Reads 4096-byte chunks until read returns 0 at end of file, so an empty file gives an empty
// string. The error text is taken before close, which may change errno. O_CLOEXEC keeps the
// descriptor out of programs started later.
Result<std::string> read_file(std::string_view path) {
  if (!usable(path)) return Failure{kNulInPath};
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure{last_error_text()};
  std::string content;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = last_error_text();
      ::close(fd);
      return Failure{why};
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// Makes parents first, recursively. Example: "a/b/" is not a folder, is trimmed to "a/b", its
// parent "a" is made, then "a/b". The recursion stops at a relative name with no slash (parent
// empty) or at "/" (its own parent). An empty path succeeds and does nothing.
Status create_folders(std::string_view folder) {
  if (!usable(folder)) return Failure{kNulInPath};
  std::string trimmed(folder);
  if (trimmed.empty() || is_directory(trimmed)) return ok_status();
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string parent = parent_folder(trimmed);
  if (!parent.empty() && parent != trimmed) {
    if (Status made = create_folders(parent); !made) return made;
  }
  // The 0777 mode is reduced by the process umask. EEXIST counts as success only when the path is
  // now a folder, for example one made by someone else after the is_directory check.
  if (::mkdir(trimmed.c_str(), 0777) == 0) return ok_status();
  const std::string why = last_error_text();
  if (errno == EEXIST && is_directory(trimmed)) return ok_status();
  return Failure{why};
}

Status write_file(std::string_view path, std::string_view content) {
  if (!usable(path)) return Failure{kNulInPath};
  // O_TRUNC empties an existing file before any byte is written, so a failed write leaves it
  // shorter than before.
  const int fd = ::open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Failure{last_error_text()};
  Status written = write_whole(fd, content);
  // A failed close can mean the data never reached the file; an interrupted one has
  // still released the descriptor, and retrying would be wrong.
  if (::close(fd) != 0 && errno != EINTR && written) written = Failure{last_error_text()};
  return written;
}

Status replace_file(std::string_view from, std::string_view to) {
  if (!usable(from) || !usable(to)) return Failure{kNulInPath};
  // rename replaces an existing `to` in one step. It fails when the two paths are on different
  // file systems.
  if (::rename(std::string(from).c_str(), std::string(to).c_str()) != 0) {
    return Failure{last_error_text()};
  }
  return ok_status();
}

// Examples: "a/b" gives "a", "/a" gives "/", and "a" gives "". "a/" gives "a", which is why
// create_folders trims trailing slashes before asking.
std::string parent_folder(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// Adds a "/" unless `left` is empty or already ends in "/" or "\\". So "dir" and "f" give "dir/f",
// and "" and "f" give "f". A leading slash on `right` is kept: "a/" and "/b" give "a//b".
std::string join_path(std::string left, std::string_view right) {
  if (!left.empty() && left.back() != '/' && left.back() != '\\') left += '/';
  left += right;
  return left;
}

}  // namespace tovik::platform
