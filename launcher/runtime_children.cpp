#include "runtime_children.h"

#include <windows.h>

#include "exit_codes.h"
#include "launcher_folders.h"
#include "launcher_text.h"

namespace {

// Start-to-start distance of the supervised child, so a core that fails at once does not
// spin.
constexpr ULONGLONG kRestartIntervalMs = 30000;
// Longest command line that CreateProcessW accepts, without its terminator.
constexpr std::size_t kMaxChildCommandLine = 32766;

class PlatformClock final : public SupervisorClock {
 public:
  ULONGLONG now_ms() override { return GetTickCount64(); }
  void sleep_ms(DWORD ms) override { Sleep(ms); }
};

PlatformClock platform_clock;

}  // namespace

SupervisorClock& system_clock() {
  return platform_clock;
}

DWORD restart_pause_ms(ULONGLONG ran_ms) {
  return ran_ms < kRestartIntervalMs ? static_cast<DWORD>(kRestartIntervalMs - ran_ms) : 0;
}

bool build_runtime_command_line(const LauncherFolders& folders, const wchar_t* program, int count,
                                const wchar_t* const* arguments, wchar_t* program_path,
                                wchar_t* line) {
  wchar_t script_path[kPathCapacity];
  bool program_fits =
      join_wide(program_path, kPathCapacity, {folders.resources_dir, L"\\runtime\\", program});
  bool script_fits =
      join_wide(script_path, kPathCapacity, {folders.resources_dir, L"\\app\\cli.py"});
  line[0] = L'\0';
  if (!program_fits || !script_fits) return false;
  append_quoted_argument(line, kCommandLineCapacity, program_path);
  append_plain(line, kCommandLineCapacity, L" -E -s -B");
  append_quoted_argument(line, kCommandLineCapacity, script_path);
  for (int i = 0; i < count; ++i) append_quoted_argument(line, kCommandLineCapacity, arguments[i]);
  return true;
}

HANDLE start_runtime_child(const LauncherFolders& folders, const wchar_t* program, int count,
                           const wchar_t* const* arguments, HANDLE job, bool console_attached) {
  wchar_t program_path[kPathCapacity];
  // Writable: CreateProcessW may change the line it is given.
  wchar_t line[kCommandLineCapacity];
  if (!build_runtime_command_line(folders, program, count, arguments, program_path, line)) {
    return nullptr;
  }
  // A line of 32767 characters is either cut or one more than CreateProcessW takes. Windows
  // refuses it by itself; refusing it here too keeps a cut line from reaching a child on
  // systems that do not enforce that limit.
  if (wide_length(line) > kMaxChildCommandLine) return nullptr;

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  DWORD flags = console_attached ? 0 : CREATE_NO_WINDOW;
  // A child meant for a job must not run a single instruction outside it.
  if (job != nullptr) flags |= CREATE_SUSPENDED;

  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program_path, line, nullptr, nullptr, FALSE, flags, nullptr,
                      folders.resources_dir, &startup, &process)) {
    return nullptr;
  }
  if (job == nullptr) {
    CloseHandle(process.hThread);
    return process.hProcess;
  }
  if (!AssignProcessToJobObject(job, process.hProcess) ||
      ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

HANDLE create_kill_on_close_job() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

DWORD wait_for_exit_code(HANDLE process) {
  DWORD code = 1;
  WaitForSingleObject(process, INFINITE);
  if (!GetExitCodeProcess(process, &code)) code = 1;
  CloseHandle(process);
  return code;
}

DWORD run_open(const LauncherFolders& folders) {
  const wchar_t* const arguments[] = {L"open"};
  HANDLE child = start_runtime_child(folders, L"pythonw.exe", 1, arguments, nullptr, false);
  if (child == nullptr) return kExitFailure;
  return wait_for_exit_code(child);
}

DWORD run_cli(const LauncherFolders& folders, int count, const wchar_t* const* arguments) {
  // Attached, the child runs in the console of whoever started the launcher. Windows starts a
  // GUI program such as this one without a console, so the attachment is made here. Wine
  // instead starts it in the console of the program that started it, when that one has a
  // console: the call then fails (already attached) and the launcher is in that console all the
  // same. So the launcher counts as attached when it is in a console once the call is over.
  // (Under Wine the call fails the same way when the parent has no console; the launcher is in
  // none then.)
  DWORD console_processes[1];
  bool console_attached = AttachConsole(ATTACH_PARENT_PROCESS) != FALSE ||
                          GetConsoleProcessList(console_processes, 1) != 0;
  HANDLE child =
      start_runtime_child(folders, L"python.exe", count, arguments, nullptr, console_attached);
  if (child == nullptr) return kExitFailure;
  return wait_for_exit_code(child);
}

DWORD run_background(const LauncherFolders& folders, SupervisorClock& clock) {
  // Stays open until the process ends; its closing then ends whatever is left in it.
  HANDLE job = create_kill_on_close_job();
  if (job == nullptr) return kExitFailure;
  const wchar_t* const arguments[] = {L"service", L"run"};
  for (;;) {
    ULONGLONG started = clock.now_ms();
    HANDLE child = start_runtime_child(folders, L"pythonw.exe", 2, arguments, job, false);
    if (child == nullptr) return kExitFailure;
    if (wait_for_exit_code(child) == 0) return 0;
    DWORD pause = restart_pause_ms(clock.now_ms() - started);
    if (pause > 0) clock.sleep_ms(pause);
  }
}
