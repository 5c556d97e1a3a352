// Children of the core's runtime: their command lines, their start with or without a
// kill-on-close job, and the commands that need nothing more (open, cli, --background).
#pragma once

#include <windows.h>

#include <cstddef>

struct LauncherFolders;

// Characters of a child's command-line buffer, the terminator included.
inline constexpr std::size_t kCommandLineCapacity = 32768;

// Writes the path of runtime\<program> into program_path (kPathCapacity characters) and the
// child's whole command line into line (kCommandLineCapacity characters). False when the
// interpreter path or the script path does not fit.
bool build_runtime_command_line(const LauncherFolders& folders, const wchar_t* program, int count,
                                const wchar_t* const* arguments, wchar_t* program_path,
                                wchar_t* line);

// Starts runtime\<program> with the arguments, inside job when one is given. With
// console_attached the child runs in the console the launcher attached to, otherwise in none.
// Returns the process handle, which the caller closes, or null when no child runs.
HANDLE start_runtime_child(const LauncherFolders& folders, const wchar_t* program, int count,
                           const wchar_t* const* arguments, HANDLE job, bool console_attached);

// Waits for the process, closes its handle and returns its exit code (1 when unreadable).
DWORD wait_for_exit_code(HANDLE process);

// A job that ends every process in it when its last handle closes; null on failure.
HANDLE create_kill_on_close_job();

// The supervisor's sense of time: a tick count in milliseconds and a pause. The launcher
// runs on the platform's own (system_clock); a test may hand in another.
class SupervisorClock {
 public:
  virtual ULONGLONG now_ms() = 0;
  virtual void sleep_ms(DWORD ms) = 0;

 protected:
  ~SupervisorClock() = default;
};

// GetTickCount64 and Sleep.
SupervisorClock& system_clock();

// The pause before the next start of a supervised child that started ran_ms ago: the rest of
// the 30000 ms between two starts, or 0 once they have passed.
DWORD restart_pause_ms(ULONGLONG ran_ms);

DWORD run_open(const LauncherFolders& folders);
DWORD run_cli(const LauncherFolders& folders, int count, const wchar_t* const* arguments);
// Starts the service child in a kill-on-close job and starts it again, at most once per
// 30000 ms of the clock, until it ends with 0. Returns 0, or 1 when a start fails.
DWORD run_background(const LauncherFolders& folders, SupervisorClock& clock);
