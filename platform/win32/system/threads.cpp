// Threads with a chosen stack size, over CreateThread.

#include "tovik/threads.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "error_text.hpp"
#include "wtf8.hpp"

namespace tovik::platform {
namespace {

using Body = std::function<void()>;

DWORD WINAPI run_body(void* arg) {
  std::unique_ptr<Body> body(static_cast<Body*>(arg));
  (*body)();
  return 0;
}

// Starts `body` on a thread whose stack reserves `stack_size` bytes; null when the thread
// could not be made (GetLastError says why), and the body is then still the caller's.
HANDLE start(std::unique_ptr<Body>& body, std::size_t stack_size) {
  HANDLE thread = CreateThread(nullptr, stack_size, run_body, body.get(),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread != nullptr) body.release();  // the thread owns it now
  return thread;
}

// Thread names arrived with Windows 10 1607; older systems go without.
void set_name(HANDLE thread, std::string_view name) {
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description =
      reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  const std::optional<std::wstring> wide = win32::wtf8_to_utf16(name);
  if (set_description != nullptr && wide) set_description(thread, wide->c_str());
}

}  // namespace

void spawn_detached(std::function<void()> body) {
  auto job = std::make_unique<Body>(std::move(body));
  HANDLE thread = start(job, kWorkerStackSize);
  if (thread == nullptr) {
    // Nothing can carry on without the worker: say why and end.
    std::fprintf(stderr, "failed to spawn thread: %s\n", win32::last_error_text().c_str());
    std::fflush(stderr);
    std::abort();
  }
  CloseHandle(thread);
}

Status run_on_thread(std::size_t stack_size, std::string_view name, std::function<void()> body) {
  auto job = std::make_unique<Body>(std::move(body));
  HANDLE thread = start(job, stack_size);
  if (thread == nullptr) return Failure{win32::last_error_text()};
  set_name(thread, name);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return ok_status();
}

}  // namespace tovik::platform
