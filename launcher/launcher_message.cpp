/*
 * Sends the bytes to standard error, or drops them when there is no such handle.
 */
#include "launcher_message.h"

void write_message(const char* bytes, DWORD length) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(error, bytes, length, &written, nullptr);
}
