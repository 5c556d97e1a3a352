// Whether standard input is a console, on Windows: a real console, or a pipe through
// which an MSYS or Cygwin terminal stands in for one.

#include <windows.h>

#include <string_view>
#include <vector>

#include "tovik/stdin_console.hpp"

namespace tovik::platform {

namespace {

bool is_terminal_pipe(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_PIPE) return false;
  // FILE_NAME_INFO ends in a flexible name; a name never exceeds 32767 characters.
  std::vector<DWORD> storage((sizeof(FILE_NAME_INFO) + 32768 * sizeof(WCHAR)) / sizeof(DWORD) + 1);
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(storage.data());
  const DWORD size = static_cast<DWORD>(storage.size() * sizeof(DWORD));
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, size)) return false;
  const std::u16string_view name(reinterpret_cast<const char16_t*>(info->FileName),
                                 info->FileNameLength / sizeof(WCHAR));
  return is_terminal_pipe_name(name);
}

}  // namespace

bool stdin_is_console() {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  // No standard input is no console: the request is still written, and reading then fails.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return true;
  return is_terminal_pipe(handle);
}

}  // namespace tovik::platform
