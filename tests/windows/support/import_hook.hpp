// Stands between the code of this test program and one platform function: for as long as it
// lives, the program's import table sends every call of that function to a replacement.
// Code linked statically into the program (the launcher's commands, the shell's system
// services) calls through this table too.
#pragma once

#include <windows.h>

#include <vector>

class ImportHook {
 public:
  ImportHook(const char* function, void* replacement);
  ~ImportHook();
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  // False when the program does not import the function: its calls are not replaced then.
  bool installed() const { return !slots_.empty(); }
  // The platform's own function, for the replacement to call on.
  template <typename Function>
  Function original() const {
    return reinterpret_cast<Function>(original_);
  }

 private:
  std::vector<void**> slots_;
  void* original_ = nullptr;
};
