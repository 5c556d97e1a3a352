// The environment, read with GetEnvironmentVariableW and given back as WTF-8.

#include "tovik/environment.hpp"

#include <windows.h>

#include <vector>

#include "wtf8.hpp"

namespace tovik::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::optional<std::wstring> wide_name = win32::wtf8_to_utf16(name);
  if (!wide_name) return std::nullopt;
  std::vector<wchar_t> value(256);
  while (true) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    // 0 is both "not set" and an empty value; only the error code tells them apart.
    if (n == 0) {
      if (GetLastError() == ERROR_SUCCESS) return std::string();
      return std::nullopt;
    }
    // Too small a buffer gives the size needed, terminating NUL included.
    if (n < value.size()) return win32::utf16_to_wtf8(std::wstring_view(value.data(), n));
    value.resize(n);
  }
}

}  // namespace tovik::platform
