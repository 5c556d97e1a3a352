#pragma once
// The system's own text for a Windows error code.

#include <string>

namespace tovik::platform::win32 {

// The message the system has for `code` (WTF-8, without the trailing line end), or
// "Windows error " and the number when it has none.
std::string error_text(unsigned long code);

// The text for GetLastError() of the calling thread.
std::string last_error_text();

}  // namespace tovik::platform::win32
