// Times `Tovik.exe cli` against its floor, under Wine. The layout is the launcher tests'
// own: a copy of Tovik.exe beside Resources\runtime\python.exe (the runtime stub) and
// Resources\app\cli.py. Three ways to run the same child are timed, interleaved:
//   direct   the child started by this program;
//   relay    bench_relay.exe, a bare windowless program that starts the child and waits
//            for it: the floor of any launcher, one more process start;
//   launcher Tovik.exe cli.
// Prints one line per way: "<way> <median ms> <runs>", then exits 0.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Starts a program without a window and waits for it to end. Returns its exit code, or
// nothing when it could not be started. A start that Wine lost is made again, as the tests do.
std::optional<DWORD> run_to_end(const wchar_t* program, std::wstring line, const wchar_t* folder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!create_process(program, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      folder, &startup, &process)) {
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return code;
}

// The wall time of one run in ms, or a negative number when it failed.
double timed_run(const std::wstring& program, const std::wstring& line,
                 const std::wstring& folder) {
  LARGE_INTEGER frequency;
  LARGE_INTEGER start;
  LARGE_INTEGER end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const std::optional<DWORD> code = run_to_end(program.c_str(), line, folder.c_str());
  QueryPerformanceCounter(&end);
  if (code != 0u) return -1;
  return 1000.0 * double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// bench_relay.exe sits beside this program.
std::wstring relay_path() {
  wchar_t path[MAX_PATH + 1];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  std::wstring own(path, n);
  return own.substr(0, own.rfind(L'\\') + 1) + L"bench_relay.exe";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc >= 2 ? std::max(1, _wtoi(argv[1])) : 15;

  LauncherSandbox box(L"bench");
  SetEnvironmentVariableW(L"LOCALAPPDATA", box.local_app_data().c_str());
  SetEnvironmentVariableW(L"TOVIK_HOME", nullptr);
  const std::wstring python = box.resources() + L"\\runtime\\python.exe";
  const std::wstring child_line =
      L"\"" + python + L"\" -E -s -B \"" + box.resources() + L"\\app\\cli.py\"";
  const std::wstring relay = relay_path();

  struct Way {
    const char* name;
    std::wstring program;
    std::wstring line;
    std::vector<double> times;
  };
  Way ways[] = {
      {"direct", python, child_line, {}},
      {"relay", relay, L"\"" + relay + L"\" " + child_line, {}},
      {"launcher", box.exe(), L"\"" + box.exe() + L"\" cli", {}},
  };
  // One round untimed: the first start of each program pays for loading it from disk.
  for (Way& way : ways) timed_run(way.program, way.line, box.folder());
  for (int i = 0; i < runs; ++i) {
    for (Way& way : ways) {
      const double ms = timed_run(way.program, way.line, box.folder());
      if (ms < 0) {
        std::fprintf(stderr, "bench_launcher: %s failed\n", way.name);
        return 1;
      }
      way.times.push_back(ms);
    }
    // The stub appends to its record on every start; keep that file small.
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
  }
  for (const Way& way : ways) {
    std::printf("%s %.1f %zu\n", way.name, median(way.times), way.times.size());
  }
  return 0;
}
