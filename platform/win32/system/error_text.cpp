// Windows error codes as text, from FormatMessageW.

#include "error_text.hpp"

#include <windows.h>

#include "wtf8.hpp"

namespace tovik::platform::win32 {

std::string error_text(unsigned long code) {
  wchar_t buffer[512];
  // The size is given in wide characters, not bytes.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buffer, sizeof buffer / sizeof buffer[0], nullptr);
  while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ')) --n;
  // A failure from FormatMessageW and a message made only of line ends and spaces both arrive here
  // with n at 0.
  if (n == 0) return "Windows error " + std::to_string(code);
  return utf16_to_wtf8(std::wstring_view(buffer, n));
}

std::string last_error_text() {
  return error_text(GetLastError());
}

}  // namespace tovik::platform::win32
