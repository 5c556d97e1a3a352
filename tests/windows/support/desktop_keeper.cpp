// Holds the desktop of the prefix for as long as it runs, which is until the Wine server ends.
//
// Wine creates the desktop through its desktop program, which the first program that asks for
// the desktop starts when none runs, and which ends about a second after the last program
// that used the desktop has ended. The setup of the Windows tests starts this program, so that
// the desktop program is started once, by a program whose output goes to a log file, and then
// stays: started by a test program, it would hold that test's output pipe. This program writes
// one line on standard output once the desktop is there.
#include <windows.h>

#include <cstdio>

int main() {
  HWND desktop = GetDesktopWindow();
  if (desktop == nullptr) {
    std::fputs("desktop_keeper: no desktop window\n", stderr);
    return 1;
  }
  DWORD owner = 0;
  GetWindowThreadProcessId(desktop, &owner);
  std::printf("desktop_keeper: the desktop window belongs to process %lu\n",
              static_cast<unsigned long>(owner));
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
