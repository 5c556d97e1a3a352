// Stand-in for the core's interpreter, copied into Resources\runtime as python.exe and
// pythonw.exe. It appends what it was given to stub-record.txt beside itself and exits with
// the code that stub-control.txt (also beside it) picks for this run:
//   exit <code per run...>     the last code repeats; default 0
//   sleep <ms per run...>      time to stay alive before exiting; default 0
//   grandchild <0|1 per run...> start a copy of itself that sleeps forever
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "wide_text.h"

namespace {

std::wstring own_folder() {
  wchar_t path[1024];
  DWORD n = GetModuleFileNameW(nullptr, path, 1024);
  std::wstring p(path, n);
  return p.substr(0, p.rfind(L'\\'));
}

// Keeps one record item per line: control characters and '%' are written as %XX.
std::string escape(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == '%') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::wstring record_path;

void record(const std::string& line) {
  HANDLE f = CreateFileW(record_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string data = line + "\n";
  DWORD written = 0;
  WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(f);
}

std::string read_file(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof(buffer), &got, nullptr) && got > 0) out.append(buffer, got);
  CloseHandle(f);
  return out;
}

// The value for this run from a control line "<key> v0 v1 ...": the last one repeats.
std::uint64_t control_value(const std::string& control, const std::string& key, int run) {
  std::size_t pos = 0;
  while (pos < control.size()) {
    std::size_t end = control.find('\n', pos);
    if (end == std::string::npos) end = control.size();
    std::string line = control.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind(key + " ", 0) != 0) continue;
    std::vector<std::uint64_t> values;
    std::size_t i = key.size();
    while (i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      if (i >= line.size() || line[i] < '0' || line[i] > '9') break;
      std::uint64_t v = 0;
      while (i < line.size() && line[i] >= '0' && line[i] <= '9') v = v * 10 + (line[i++] - '0');
      values.push_back(v);
    }
    if (values.empty()) return 0;
    return values[std::min<std::size_t>(static_cast<std::size_t>(run), values.size() - 1)];
  }
  return 0;
}

const char* handle_kind(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK:
      return "disk";
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_CHAR:
      return "char";
    default:
      return "unknown";
  }
}

int count_runs(const std::string& recorded) {
  int runs = 0;
  std::size_t pos = 0;
  while ((pos = recorded.find("\nrun ", pos)) != std::string::npos) {
    ++runs;
    ++pos;
  }
  if (recorded.rfind("run ", 0) == 0) ++runs;
  return runs;
}

int run_stub() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc >= 2 && std::wstring(argv[1]) == L"--sleeper") {
    Sleep(INFINITE);
    return 0;
  }

  std::wstring folder = own_folder();
  record_path = folder + L"\\stub-record.txt";
  std::string control = read_file(folder + L"\\stub-control.txt");
  int run = count_runs(read_file(record_path));

  record("run " + std::to_string(run) + " " + std::to_string(GetTickCount64()));
  record("cmdline " + escape(narrow(GetCommandLineW())));
  record("argc " + std::to_string(argc));
  for (int i = 0; i < argc; ++i) record("arg " + escape(narrow(argv[i])));
  wchar_t cwd[1024];
  DWORD cwd_length = GetCurrentDirectoryW(1024, cwd);
  record("cwd " + escape(narrow(std::wstring(cwd, cwd_length))));

  // Every entry of the block in any letter case: the platform's lookup is case-insensitive,
  // so a second spelling of a name is one more value the core might read.
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
    if (_wcsnicmp(p, L"TOVIK_", 6) == 0) record("env " + escape(narrow(p)));
  }
  FreeEnvironmentStringsW(block);

  record(std::string("std in ") + handle_kind(STD_INPUT_HANDLE));
  record(std::string("std out ") + handle_kind(STD_OUTPUT_HANDLE));
  record(std::string("std err ") + handle_kind(STD_ERROR_HANDLE));

  // Under mcp, show that the standard streams reach whoever started the launcher. (Other
  // children get no streams from the launcher; Wine passes its own along regardless.)
  bool mcp = GetEnvironmentVariableW(L"TOVIK_SECRET_HANDLE", nullptr, 0) != 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (mcp && in != nullptr && in != INVALID_HANDLE_VALUE && GetFileType(in) == FILE_TYPE_DISK) {
    char buffer[256];
    DWORD got = 0;
    if (ReadFile(in, buffer, sizeof(buffer), &got, nullptr)) {
      record("stdin-data " + escape(std::string(buffer, got)));
    }
  }
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    if (!mcp || h == nullptr || h == INVALID_HANDLE_VALUE) continue;
    const char* text = which == STD_OUTPUT_HANDLE ? "stub-out\n" : "stub-err\n";
    DWORD written = 0;
    WriteFile(h, text, 9, &written, nullptr);
  }

  wchar_t handle_text[64];
  DWORD handle_length = GetEnvironmentVariableW(L"TOVIK_SECRET_HANDLE", handle_text, 64);
  if (handle_length > 0 && handle_length < 64) {
    HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(_wtoi64(handle_text)));
    std::string bytes;
    char buffer[256];
    DWORD got = 0;
    BOOL ok;
    while ((ok = ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr)) && got > 0) {
      bytes.append(buffer, got);
    }
    DWORD error = ok ? 0 : GetLastError();
    static const char hex[] = "0123456789abcdef";
    std::string hex_bytes;
    for (unsigned char c : bytes) {
      hex_bytes += hex[c >> 4];
      hex_bytes += hex[c & 15];
    }
    record("secret " + hex_bytes);
    // End of file on a pipe whose writer is gone reads as ERROR_BROKEN_PIPE.
    record("secret-end " + std::to_string(error));
  }

  if (control_value(control, "grandchild", run) != 0) {
    wchar_t self[1024];
    GetModuleFileNameW(nullptr, self, 1024);
    std::wstring line = L"\"" + std::wstring(self) + L"\" --sleeper";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &si, &pi)) {
      record("grandchild " + std::to_string(pi.dwProcessId));
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }

  record("ready " + std::to_string(GetCurrentProcessId()));
  std::uint64_t sleep_ms = control_value(control, "sleep", run);
  if (sleep_ms > 0) Sleep(static_cast<DWORD>(sleep_ms));
  auto code = static_cast<UINT>(control_value(control, "exit", run));
  record("end " + std::to_string(GetTickCount64()));
  ExitProcess(code);
}

}  // namespace

#ifdef STUB_GUI
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return run_stub();
}
#else
int wmain() {
  return run_stub();
}
#endif
