// Says whether this program's standard input is a console, for a driver that starts it with
// a terminal, a pipe or a device in front of it. Nothing else reaches standard output.

#include <cstdio>

#include "tovik/stdin_console.hpp"

int main() {
  std::fputs(tovik::platform::stdin_is_console() ? "console\n" : "no console\n", stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
