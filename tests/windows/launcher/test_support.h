// Helpers of the launcher's end-to-end tests and of its benchmark: a private folder with a copy
// of Tovik.exe and the runtime stub, a controlled start of the launcher, the stub's record, and
// an HMAC-SHA256 of the test's own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wide_text.h"

std::wstring windows_path(const char* build_path);  // "/a/b" -> "Z:\a\b"

std::string read_bytes(const std::wstring& path);
void write_bytes(const std::wstring& path, const std::string& bytes);
bool file_exists(const std::wstring& path);
void make_folders(const std::wstring& path);  // like mkdir -p

// SHA-256 and HMAC-SHA256 (RFC 2104), apart from the launcher's own BCrypt path.
std::vector<std::uint8_t> sha256(const std::vector<std::uint8_t>& data);
std::vector<std::uint8_t> hmac_sha256(const std::vector<std::uint8_t>& key,
                                      const std::vector<std::uint8_t>& message);
std::string to_hex(const std::vector<std::uint8_t>& bytes);

// A handle that the stub held at its start.
struct StubHandle {
  std::uintptr_t value = 0;
  bool inheritable = false;
  std::string kind;   // disk, pipe, char or other
  std::wstring path;  // a file's, else empty
};

// One start of the stub as it recorded itself.
struct StubRun {
  std::uint64_t start_tick = 0;
  std::optional<std::uint64_t> end_tick;
  std::wstring command_line;
  std::vector<std::wstring> arguments;
  std::wstring current_folder;
  std::map<std::wstring, std::wstring> tovik_environment;
  // The same entries as the block holds them ("NAME=value"), repeated names included.
  std::vector<std::wstring> tovik_entries;
  std::map<std::string, std::string> std_handles;    // "in"/"out"/"err" -> none, disk, pipe, ...
  std::map<std::string, std::uintptr_t> std_values;  // "in"/"out"/"err" -> the handle value
  // Whether the process was already in a job of the process that started it (one that this
  // parent holds and is not in itself) when the first code of the program ran.
  std::optional<bool> in_job_first;
  // The console the process runs in: whether it has one, the processes attached to it, its
  // window (0 for none) and its title.
  bool has_console = false;
  std::vector<DWORD> console_processes;
  std::uintptr_t console_window = 0;
  std::wstring console_title;
  std::vector<StubHandle> handles;  // under "list-handles"
  // Under "scan-parent": whose memory was searched, how many bytes, and the count of each
  // pattern found there.
  std::optional<DWORD> scanned_process;
  std::uint64_t scanned_bytes = 0;
  std::map<std::string, std::uint64_t> found;
  std::vector<std::string> found_at;  // "<pattern> <address> <region kind> <allocation base>"
  std::optional<std::string> stdin_data;
  std::optional<std::string> secret_hex;
  std::optional<std::string> secret_end;
  std::optional<DWORD> grandchild;
  std::optional<DWORD> pid;
};

// Which of its standard handles the launcher gets.
struct StdHandles {
  bool input = true;
  bool output = true;
  bool error = true;
};

struct LaunchResult {
  DWORD pid = 0;
  DWORD exit_code = 0xFFFFFFFF;
  bool timed_out = false;
  std::string error_bytes;
  std::string output_bytes;
};

// Changes of the launcher's environment: a value sets the variable, nullopt removes it.
using EnvChanges = std::vector<std::pair<std::wstring, std::optional<std::wstring>>>;

// A folder of a test's own in the temporary folder, not made here:
// <temp>\tovik-launcher-test\<name>.
std::wstring test_folder(const std::wstring& name);

// Starts this test program once more, running only the tests that the filter names, disabled
// ones included, with its standard output and error in the file at output_path, not in this
// program's output, and with the variables in its environment (they are not left in this
// program's). Returns its process handle, or null when it could not start.
HANDLE start_this_program(const std::wstring& filter, const std::wstring& output_path,
                          const std::vector<std::pair<std::wstring, std::wstring>>& variables);

class LauncherSandbox {
 public:
  // A fresh folder holding <exe_name>, Resources\runtime\python(w).exe, Resources\app\cli.py
  // and a LOCALAPPDATA folder "lad" for the home.
  explicit LauncherSandbox(const std::wstring& name, const std::wstring& exe_name = L"Tovik.exe");
  explicit LauncherSandbox(const std::wstring& name, const std::wstring& folder_override,
                           const std::wstring& exe_name);

  const std::wstring& folder() const { return folder_; }
  std::wstring exe() const { return folder_ + L"\\" + exe_name_; }
  std::wstring resources() const { return folder_ + L"\\Resources"; }
  std::wstring local_app_data() const { return folder_ + L"\\lad"; }
  std::wstring default_home() const { return local_app_data() + L"\\Tovik"; }

  // Control lines for the stub ("exit 3 0", "sleep 100", "grandchild 1").
  void control(const std::string& lines) const;
  // Writes the install secret with the fixture tool; returns false when the tool failed.
  bool write_secret(const std::vector<std::uint8_t>& plain, const std::string& entropy,
                    int description_length = 0) const;
  std::wstring secret_file() const { return default_home() + L"\\install-secret.dpapi"; }

  // The launcher's command line is "<exe>" followed by tail as given. The environment is
  // the test program's, without any TOVIK_ variable, with LOCALAPPDATA = local_app_data(),
  // then the changes. Started with CreateProcessW; waits at most timeout_ms.
  LaunchResult run(const std::wstring& tail, const EnvChanges& changes = {},
                   StdHandles handles = {}, DWORD timeout_ms = 20000) const;
  // Starts the launcher and returns its process handle without waiting.
  HANDLE start(const std::wstring& tail, const EnvChanges& changes = {},
               StdHandles handles = {}) const;
  // Like run(), and the launcher inherits one more handle of the test's, held, as a program
  // that starts the launcher may hand it down: the launcher holds it, inheritable, at the
  // same value for as long as it runs.
  LaunchResult run_holding(const std::wstring& tail, HANDLE held, StdHandles handles = {}) const;
  // Like run(), but the entries are added to the block exactly as written, so one name may
  // come in several letter cases or twice. The block is then sorted by name without regard
  // to case, the order the platform keeps.
  LaunchResult run_with_entries(const std::wstring& tail,
                                const std::vector<std::wstring>& entries) const;

  std::vector<StubRun> runs() const;

 private:
  void populate();
  HANDLE start_with_block(const std::wstring& tail, std::wstring block, StdHandles handles,
                          HANDLE held = nullptr) const;
  LaunchResult finish(HANDLE process, DWORD timeout_ms) const;
  std::wstring folder_;
  std::wstring exe_name_;
};

// Blocks until the record holds at least count runs that reached "ready", or timeout.
bool wait_for_ready_runs(const LauncherSandbox& box, std::size_t count, DWORD timeout_ms);

bool process_alive(DWORD pid);
bool wait_process_gone(DWORD pid, DWORD timeout_ms);
// CreateProcessW, tried again, at most twice, when the new process was lost while it started
// (ERROR_INTERNAL_ERROR: under Wine, a process that dies before it has finished loading leaves
// its creator only that). It never ran any code of its program, so a second start is the same
// start. Says so on standard error each time.
BOOL create_process(LPCWSTR application, LPWSTR line, LPSECURITY_ATTRIBUTES process,
                    LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                    LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information);

// Ends a process once it has started (see test_support.cpp), giving it at most 10 s.
void kill_process(DWORD pid);

// A test program runs, from its start, in a kill-on-close job of its own (end_each_test.cpp puts
// it there before main), and with it every process that it starts and all that those start in
// turn, whatever jobs of their own they make (jobs nest; Wine 8 nests them too). At the end of
// each test, passed or failed, every process that the tests started is ended, so a test that
// stops midway leaves nothing running for the next one; and when the program itself ends,
// however (CTest's time limit, a crash), the job's closing ends whatever is left in it.
// Nothing here needs GoogleTest, so that the benchmark links the same helpers.
//
// Puts this program in that job; later calls do nothing more.
void enter_program_job();
// The processes in the program's job, the program itself included.
std::vector<DWORD> processes_of_this_program();
// The same without the program itself and without Wine's shared services (programs of the
// system folder that Wine may have started from it on demand, used by every program of the
// prefix): what the tests started.
std::vector<DWORD> processes_started_by_this_program();
// Ends the processes that the tests started, waits until they are gone and returns their ids.
// The program runs it after each test.
std::vector<DWORD> end_processes_of_this_program();
