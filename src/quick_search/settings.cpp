// Reading and replacing the settings file.

#include "quick_search/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quick_search/text.hpp"

namespace tovik::quick_search {
namespace {

constexpr std::string_view kFileName = "quick-search";
constexpr std::string_view kNextSuffix = ".next";

// A left part that is empty or already ends in a separator takes the right part as is.
std::string join(std::string left, std::string_view right) {
  if (!left.empty() && left.back() != '/' && left.back() != '\\') left += '/';
  left += right;
  return left;
}

LoadedSetting default_setting() {
  return LoadedSetting{std::string(kDefaultKeys), false};
}

// The whole file, or an empty text when it cannot be opened or read.
std::string read_all(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string content;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      content.clear();
      break;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder that holds the file at `path`; empty when the path names no folder.
std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates the folder and every missing folder above it. One that exists is fine.
bool create_folders(const std::string& folder) {
  if (folder.empty() || is_directory(folder)) return true;
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string parent = parent_of(trimmed);
  if (!parent.empty() && parent != trimmed && !create_folders(parent)) return false;
  if (::mkdir(trimmed.c_str(), 0777) == 0) return true;
  return errno == EEXIST && is_directory(trimmed);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or a write that took nothing
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string quick_settings_path() {
  std::string base;
  if (const char* home = std::getenv("TOVIK_HOME")) {
    base = home;  // used as given, even when empty
  } else {
    const char* local = std::getenv("LOCALAPPDATA");
    base = join(local ? local : "", "Tovik");
  }
  return join(std::move(base), kFileName);
}

LoadedSetting load_quick_settings() {
  std::string content = read_all(quick_settings_path());
  // A fault anywhere in the file spoils all of it, not only the line we read.
  if (!text::is_valid_utf8(content)) content.clear();

  std::string_view line = content;
  if (std::size_t lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  line = text::trim_white_space(line);

  std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return default_setting();
  std::string_view word = line.substr(0, blank);
  if (word != "on" && word != "off") return default_setting();
  std::string_view keys = text::trim_white_space(line.substr(blank + 1));
  if (keys.empty()) return default_setting();
  return LoadedSetting{std::string(keys), word == "on"};
}

Status save_quick_settings(bool on, std::string_view keys) {
  const std::string path = quick_settings_path();
  const std::string next = path + std::string(kNextSuffix);
  const Failure failed(kSaveFailed);

  if (!create_folders(parent_of(path))) return failed;

  std::string content = on ? "on" : "off";
  content += ' ';
  content += keys;
  content += '\n';

  int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failed;
  bool written = write_all(fd, content);
  // A failed close can mean the data never reached the file; an interrupted one has
  // still released the descriptor, and retrying would be wrong.
  if (::close(fd) != 0 && errno != EINTR) written = false;
  if (!written) return failed;

  // A failed save leaves the temporary file behind; the next save empties and reuses it.
  if (::rename(next.c_str(), path.c_str()) != 0) return failed;
  return ok_status();
}

}  // namespace tovik::quick_search
