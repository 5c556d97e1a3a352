// Files and folders over the wide Windows API. Paths arrive as WTF-8.

#include "tovik/files.hpp"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "error_text.hpp"
#include "wtf8.hpp"

namespace tovik::platform {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length of the root at the front of `path`: "\\server\share\" (also "\\?\C:\"),
// "C:\", "C:", "\", or 0 for a relative path.
std::size_t root_length(std::string_view path) {
  // A leading pair of separators is a UNC root: the scan takes the server name, then the share
  // name, each with the separator after it. For "\\srv\share\dir" it stops at 12, just past the
  // backslash after the share, so "\\srv\share\" is the root.
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    std::size_t at = 2;
    for (int part = 0; part < 2; ++part) {  // the server, then the share
      while (at < path.size() && !is_separator(path[at])) ++at;
      // A root that runs out before its closing separator, as in "\\srv\share", is the whole path.
      if (at == path.size()) return at;
      ++at;
    }
    return at;
  }
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
    // Without a separator, "C:" is drive-relative, so only those two characters are root.
    return path.size() >= 3 && is_separator(path[2]) ? 3 : 2;
  }
  return !path.empty() && is_separator(path[0]) ? 1 : 0;
}

// The path as the API takes it; nothing when it is not WTF-8 or holds a NUL.
std::optional<std::wstring> wide(std::string_view path) {
  // An embedded NUL would cut the wide string short at the API, which would then name another
  // file.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return win32::wtf8_to_utf16(path);
}

const Error kUnusablePath = "the path is not WTF-8 text without NUL";

bool is_directory(const std::wstring& path) {
  // A missing path and a failed query both count as not a directory.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

DWORD piece_size(std::size_t size) {
  // WriteFile counts in DWORDs, so each call gets at most 1 GiB and the loop sends the rest.
  return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

Result<std::string> read_file(std::string_view path) {
  const std::optional<std::wstring> name = wide(path);
  if (!name) return Failure{kUnusablePath};
  // Sharing all access lets other processes keep the file open for writing or deleting while it is
  // read.
  HANDLE file = CreateFileW(name->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failure{win32::last_error_text()};
  std::string content;
  char buffer[4096];
  while (true) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      const std::string why = win32::last_error_text();
      CloseHandle(file);
      return Failure{why};
    }
    // Success with zero bytes is the end of the file.
    if (n == 0) break;
    content.append(buffer, n);
  }
  CloseHandle(file);
  return content;
}

Status create_folders(std::string_view folder) {
  if (folder.empty()) return ok_status();
  std::optional<std::wstring> name = wide(folder);
  if (!name) return Failure{kUnusablePath};
  if (is_directory(*name)) return ok_status();
  std::string trimmed(folder);
  while (trimmed.size() > root_length(trimmed) && is_separator(trimmed.back())) trimmed.pop_back();
  const std::string parent = parent_folder(trimmed);
  // Parents are made first, from the top down. The size check stops the recursion when the parent
  // does not shrink, as for "C:", whose parent is empty.
  if (!parent.empty() && parent.size() < trimmed.size()) {
    if (Status made = create_folders(parent); !made) return made;
  }
  name = wide(trimmed);
  if (CreateDirectoryW(name->c_str(), nullptr)) return ok_status();
  const DWORD error = GetLastError();
  // The folder may have appeared since the check above. A file of that name still fails.
  if (error == ERROR_ALREADY_EXISTS && is_directory(*name)) return ok_status();
  return Failure{win32::error_text(error)};
}

Status write_file(std::string_view path, std::string_view content) {
  const std::optional<std::wstring> name = wide(path);
  if (!name) return Failure{kUnusablePath};
  // CREATE_ALWAYS empties an existing file before anything is written.
  HANDLE file = CreateFileW(name->c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failure{win32::last_error_text()};
  Status written = ok_status();
  while (!content.empty()) {
    DWORD n = 0;
    if (!WriteFile(file, content.data(), piece_size(content.size()), &n, nullptr)) {
      written = Failure{win32::last_error_text()};
      break;
    }
    // A write that took nothing would otherwise loop forever.
    if (n == 0) {
      written = Failure{"the file took no bytes"};
      break;
    }
    content.remove_prefix(n);
  }
  // A failed close can mean the data never reached the file.
  if (!CloseHandle(file) && written) written = Failure{win32::last_error_text()};
  return written;
}

Status replace_file(std::string_view from, std::string_view to) {
  const std::optional<std::wstring> source = wide(from);
  const std::optional<std::wstring> target = wide(to);
  // Both paths are checked before anything moves.
  if (!source || !target) return Failure{kUnusablePath};
  if (!MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Failure{win32::last_error_text()};
  }
  return ok_status();
}

std::string parent_folder(std::string_view path) {
  const std::size_t root = root_length(path);
  // Either separator counts. "C:\a\b.txt" gives "C:\a", and "C:\a" gives "C:\" through the branch
  // below.
  const std::size_t last = path.find_last_of("\\/");
  if (last == std::string_view::npos || last < root) {
    // A file right below the root has the root as its folder; the root itself has none.
    return root < path.size() ? std::string(path.substr(0, root)) : std::string();
  }
  return std::string(path.substr(0, last));
}

std::string join_path(std::string left, std::string_view right) {
  const bool bare_drive = left.size() == 2 && is_drive_letter(left[0]) && left[1] == ':';
  // A bare drive takes no separator, so "C:" and "x" join as the drive-relative "C:x". An empty
  // left gives "x" alone.
  if (!left.empty() && !is_separator(left.back()) && !bare_drive) left += '\\';
  left += right;
  return left;
}

}  // namespace tovik::platform
