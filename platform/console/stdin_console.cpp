// Whether standard input is a console, and the terminal pipe names that count as one.
// The Windows test of the handle itself lives with the other Windows pieces.

#include "tovik/stdin_console.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tovik::platform {

bool is_terminal_pipe_name(std::u16string_view name) {
  const std::size_t slash = name.rfind(u'\\');
  const std::u16string_view last =
      slash == std::u16string_view::npos ? name : name.substr(slash + 1);
  return (last.starts_with(u"msys-") || last.starts_with(u"cygwin-")) &&
         last.find(u"-pty") != std::u16string_view::npos;
}

#ifndef _WIN32
bool stdin_is_console() {
  return ::isatty(0) == 1;
}
#endif

}  // namespace tovik::platform
