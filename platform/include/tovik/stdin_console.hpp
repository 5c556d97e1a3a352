#pragma once
// Whether the shell's standard input is a console (the shell was started by hand rather
// than by the core, which connects its streams to pipes).

#include <string_view>

namespace tovik::platform {

bool stdin_is_console();

// The MSYS and Cygwin terminals stand in for a console with pipes named like
// "\Device\NamedPipe\msys-1888ae32e00d56aa-pty0-from-master": only the last component
// counts, it must begin with "msys-" or "cygwin-" and contain "-pty".
bool is_terminal_pipe_name(std::u16string_view name);

}  // namespace tovik::platform
