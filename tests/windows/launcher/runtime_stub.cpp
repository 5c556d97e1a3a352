// Stand-in for the core's interpreter, copied into Resources\runtime as python.exe and
// pythonw.exe. It appends what it was given to stub-record.txt beside itself and exits with
// the code that stub-control.txt (also beside it) picks for this run:
//   exit <code per run...>     the last code repeats; default 0
//   sleep <ms per run...>      time to stay alive before exiting; default 0
//   grandchild <0|1 per run...> start a copy of itself that sleeps forever
//   list-handles 1             record every handle it holds at start, inherited ones marked
//   scan-parent <name>:<hex>... search the memory of the process that started it for each
//                              byte pattern and record where each one was found
// Every run records, first of all, whether the process was already inside a job of the
// process that started it when the first code of the program ran, and then the console it
// runs in, if any.
#include <windows.h>
// shellapi.h and tlhelp32.h need windows.h first.
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "wide_text.h"

namespace {

DWORD parent_process_id() {
  DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  CloseHandle(snapshot);
  return parent;
}

// The name of the kind of object a handle of this process refers to ("Job", "File", ...).
using QueryObject = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
std::wstring object_kind(HANDLE handle) {
  static const auto query = reinterpret_cast<QueryObject>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  // ObjectTypeInformation (2): a counted name first, its characters after it.
  struct KindName {
    USHORT length;
    USHORT capacity;
    PWSTR text;
  };
  alignas(8) unsigned char buffer[1024];
  if (query == nullptr || query(handle, 2, buffer, sizeof(buffer), nullptr) < 0) return {};
  const auto* name = reinterpret_cast<const KindName*>(buffer);
  return std::wstring(name->text, name->length / sizeof(wchar_t));
}

// Whether this process is in a job that the process which started it holds a handle to and is
// not in itself: a job of the parent's own making, as the launcher makes one for a child. A job
// that the parent shares with it does not count: the test programs run everything they start
// in a job of their own, and jobs nest. 1 yes, 0 no, -1 when it cannot be told.
//
// The parent's handles are copied one value at a time to find its jobs. The system's handle
// table (NtQuerySystemInformation) would list them at once, but Wine 8's server crashes
// answering that query whenever some process of the prefix holds no handle at all, as a
// process does for a moment while it starts or ends; with tests running side by side, that
// moment comes. A copy of a console connection is never closed: under Wine, closing any handle
// to one detaches the closing process from its console. Kept, it goes with the process.
int in_job_of_the_parent() {
  BOOL in_any = FALSE;
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_any)) return -1;
  if (!in_any) return 0;
  HANDLE parent =
      OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_INFORMATION, FALSE, parent_process_id());
  if (parent == nullptr) return -1;
  int result = 0;
  // The same range as list_handles: far more handles than the launcher ever holds.
  for (std::uintptr_t value = 4; value < 0x4000 && result == 0; value += 4) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(parent, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
      continue;
    }
    const std::wstring kind = object_kind(copy);
    if (kind == L"Job") {
      BOOL self_in = FALSE;
      BOOL parent_in = TRUE;
      if (IsProcessInJob(GetCurrentProcess(), copy, &self_in) &&
          IsProcessInJob(parent, copy, &parent_in) && self_in && !parent_in) {
        result = 1;
      }
    }
    if (kind != L"Device") CloseHandle(copy);
  }
  CloseHandle(parent);
  return result;
}

// Whether the process was in a job of its parent's when the loader ran its first code of this
// program: the TLS callback runs before main and before any other code of the program.
int in_job_at_first_instruction = -2;

void NTAPI check_job_first(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_PROCESS_ATTACH || in_job_at_first_instruction != -2) return;
  in_job_at_first_instruction = in_job_of_the_parent();
}

}  // namespace

extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK stub_first_check =
    check_job_first;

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

// The pieces of `text` between separators, in order.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(separator, pos);
    if (end == std::string::npos) end = text.size();
    pieces.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return pieces;
}

// The text after "<key> " on the control line of that key; empty when there is none.
std::string control_text(const std::string& control, const std::string& key) {
  for (const std::string& line : split(control, '\n')) {
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// The value for this run from a control line "<key> v0 v1 ...": the last one repeats.
std::uint64_t control_value(const std::string& control, const std::string& key, int run) {
  const std::string line = control_text(control, key);
  std::vector<std::uint64_t> values;
  std::size_t i = 0;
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

std::string hex_text(std::uint64_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + out;
}

// Every handle value the process holds, with its inherit flag, what it is and, for a file,
// its path. Handles that the process inherited keep their inherit flag; the ones the
// program and the platform open for it do not have it.
void list_handles() {
  for (std::uintptr_t value = 4; value < 0x4000; value += 4) {
    HANDLE h = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(h, &flags)) continue;
    std::string kind = "other";
    std::string name;
    switch (GetFileType(h)) {
      case FILE_TYPE_DISK: {
        kind = "disk";
        wchar_t path[1024];
        DWORD n = GetFinalPathNameByHandleW(h, path, 1024, FILE_NAME_NORMALIZED);
        if (n > 0 && n < 1024) name = narrow(std::wstring(path, n));
        break;
      }
      case FILE_TYPE_PIPE:
        kind = "pipe";
        break;
      case FILE_TYPE_CHAR:
        kind = "char";
        break;
      default:
        break;
    }
    record("handle " + std::to_string(value) + " " +
           ((flags & HANDLE_FLAG_INHERIT) != 0 ? "inherit" : "own") + " " + kind + " " +
           escape(name));
  }
}

struct Pattern {
  std::string name;
  std::string bytes;
  std::uint64_t count = 0;
};

bool readable(const MEMORY_BASIC_INFORMATION& region) {
  if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
    return false;
  }
  return (region.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

const char* region_type(DWORD type) {
  switch (type) {
    case MEM_IMAGE:
      return "image";
    case MEM_MAPPED:
      return "mapped";
    case MEM_PRIVATE:
      return "private";
    default:
      return "unknown";
  }
}

// Counts the patterns in [data, data + size) that start before limit.
void search(const char* data, std::size_t size, std::size_t limit, const char* base,
            const MEMORY_BASIC_INFORMATION& region, std::vector<Pattern>& patterns) {
  for (Pattern& pattern : patterns) {
    const std::size_t n = pattern.bytes.size();
    if (n == 0 || size < n) continue;
    const char first = pattern.bytes[0];
    for (std::size_t i = 0; i + n <= size && i < limit; ++i) {
      const void* hit = std::memchr(data + i, first, std::min(limit, size - n + 1) - i);
      if (hit == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
      if (std::memcmp(data + i, pattern.bytes.data(), n) != 0) continue;
      if (++pattern.count <= 4) {
        record("scan-hit " + pattern.name + " " +
               hex_text(reinterpret_cast<std::uintptr_t>(base + i)) + " " +
               region_type(region.Type) + " " +
               hex_text(reinterpret_cast<std::uintptr_t>(region.AllocationBase)));
      }
    }
  }
}

// The list is "<name>:<hex> <name>:<hex> ...". The bytes come from the control file, which
// only the stub reads: the process being searched never held them because of the test.
void scan_parent(const std::string& list) {
  std::vector<Pattern> patterns;
  for (const std::string& item : split(list, ' ')) {
    std::size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    Pattern pattern;
    pattern.name = item.substr(0, colon);
    for (std::size_t i = colon + 1; i + 1 < item.size(); i += 2) {
      pattern.bytes += static_cast<char>(std::stoi(item.substr(i, 2), nullptr, 16));
    }
    patterns.push_back(pattern);
  }
  std::size_t longest = 1;
  for (const Pattern& pattern : patterns) longest = std::max(longest, pattern.bytes.size());

  DWORD parent = parent_process_id();
  record("scan-parent " + std::to_string(parent));
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, parent);
  if (process == nullptr) {
    record("scan-error " + std::to_string(GetLastError()));
    return;
  }
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<char> buffer;
  std::uint64_t scanned = 0;
  std::uint64_t unread = 0;
  std::uint64_t regions = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (const char* address = nullptr;
       VirtualQueryEx(process, address, &region, sizeof(region)) == sizeof(region);
       address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (!readable(region)) continue;
    ++regions;
    const char* base = static_cast<const char*>(region.BaseAddress);
    // Chunks overlap by the longest pattern less one byte, so no occurrence is split.
    for (std::size_t offset = 0; offset < region.RegionSize; offset += kChunk) {
      std::size_t size = std::min(kChunk + longest - 1, region.RegionSize - offset);
      buffer.resize(size);
      SIZE_T got = 0;
      if (!ReadProcessMemory(process, base + offset, buffer.data(), size, &got) || got != size) {
        unread += std::min(kChunk, size);
        continue;
      }
      scanned += std::min(kChunk, size);
      search(buffer.data(), size, std::min(kChunk, size), base + offset, region, patterns);
    }
  }
  CloseHandle(process);
  record("scan-bytes " + std::to_string(scanned) + " " + std::to_string(unread) + " " +
         std::to_string(regions));
  for (const Pattern& pattern : patterns) {
    record("scan-count " + pattern.name + " " + std::to_string(pattern.count));
  }
}

// The console this process runs in: the processes attached to it ("console none" without one),
// its window and its title.
void record_console() {
  DWORD processes[64];
  DWORD count = GetConsoleProcessList(processes, 64);
  std::string line = "console";
  if (count == 0) line += " none";
  for (DWORD i = 0; i < count && i < 64; ++i) line += " " + std::to_string(processes[i]);
  record(line);
  if (count == 0) return;
  record("console-window " + std::to_string(reinterpret_cast<std::uintptr_t>(GetConsoleWindow())));
  wchar_t title[512] = {};
  DWORD length = GetConsoleTitleW(title, 512);
  record("console-title " + escape(narrow(std::wstring(title, std::min<DWORD>(length, 511)))));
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

// The event by which a grandchild tells the stub that started it that it is up.
std::wstring sleeper_event_name(DWORD stub) {
  return L"Local\\tovik-stub-" + std::to_wstring(stub) + L"-grandchild-up";
}

int run_stub() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc >= 2 && std::wstring(argv[1]) == L"--sleeper") {
    // Here the program's start is over, the console it was given included.
    HANDLE up =
        OpenEventW(EVENT_MODIFY_STATE, FALSE, sleeper_event_name(parent_process_id()).c_str());
    if (up != nullptr) {
      SetEvent(up);
      CloseHandle(up);
    }
    Sleep(INFINITE);
    return 0;
  }

  std::wstring folder = own_folder();
  record_path = folder + L"\\stub-record.txt";
  std::string control = read_file(folder + L"\\stub-control.txt");
  int run = count_runs(read_file(record_path));

  record("run " + std::to_string(run) + " " + std::to_string(GetTickCount64()));
  record("job-first " + std::to_string(in_job_at_first_instruction));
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

  record_console();
  record(std::string("std in ") + handle_kind(STD_INPUT_HANDLE));
  record(std::string("std out ") + handle_kind(STD_OUTPUT_HANDLE));
  record(std::string("std err ") + handle_kind(STD_ERROR_HANDLE));
  record("std-handle in " +
         std::to_string(reinterpret_cast<std::uintptr_t>(GetStdHandle(STD_INPUT_HANDLE))));
  record("std-handle out " +
         std::to_string(reinterpret_cast<std::uintptr_t>(GetStdHandle(STD_OUTPUT_HANDLE))));
  record("std-handle err " +
         std::to_string(reinterpret_cast<std::uintptr_t>(GetStdHandle(STD_ERROR_HANDLE))));
  if (control_value(control, "list-handles", run) != 0) list_handles();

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
  // While the stub runs, the launcher that started it waits for it.
  std::string scan = control_text(control, "scan-parent");
  if (!scan.empty()) scan_parent(scan);

  if (control_value(control, "grandchild", run) != 0) {
    wchar_t self[1024];
    GetModuleFileNameW(nullptr, self, 1024);
    std::wstring line = L"\"" + std::wstring(self) + L"\" --sleeper";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // Recorded, and this run ready, only once the grandchild's start is over: its console is
    // made while it starts, by a console host that it starts itself, and a test may end
    // everything as soon as this run is ready. Under Wine 8, a process ended before it has
    // reached the server crashes the server when it does.
    HANDLE up =
        CreateEventW(nullptr, TRUE, FALSE, sleeper_event_name(GetCurrentProcessId()).c_str());
    // Tried again, at most twice, when Wine loses the new process while it starts (it then
    // gives ERROR_INTERNAL_ERROR): no code of the program ran, so it is the same start.
    BOOL started = FALSE;
    for (int attempt = 1; attempt <= 3 && !started; ++attempt) {
      started = CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &si, &pi);
      if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    if (started) {
      if (up != nullptr) {
        const HANDLE either[] = {up, pi.hProcess};
        WaitForMultipleObjects(2, either, FALSE, 20000);
      }
      record("grandchild " + std::to_string(pi.dwProcessId));
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    if (up != nullptr) CloseHandle(up);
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
