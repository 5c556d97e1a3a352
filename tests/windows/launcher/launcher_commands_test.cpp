// The launcher's commands run inside this test program, linked from the same library as
// Tovik.exe. Here a test can hand the supervisor a clock of its own, and stand between the
// launcher code and a platform call to hold it up or to look at what it is given.
#include <windows.h>
// bcrypt.h and tlhelp32.h need windows.h first.
#include <bcrypt.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher_folders.h"
#include "mcp_handoff.h"
#include "runtime_children.h"
#include "test_support.h"
#include "windows/support/import_hook.hpp"

namespace {

// The launcher code's process starts, and this program's, are tried again when Wine loses the
// new process while it starts (create_process in test_support.h): a fault of the platform's
// that no code of the launcher's ran into. Hooks that a test adds pass their calls on to it.
const ImportHook retried_starts("CreateProcessW", reinterpret_cast<void*>(&create_process));

const char* const entropy = "tovik-install-secret-v1";

LauncherFolders folders_of(const LauncherSandbox& box) {
  LauncherFolders folders{};
  wcsncpy(folders.resources_dir, box.resources().c_str(), kPathCapacity - 1);
  wcsncpy(folders.home_dir, box.default_home().c_str(), kPathCapacity - 1);
  return folders;
}

void forget_runs(const LauncherSandbox& box) {
  DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
}

// Runs a command of the launcher in this program, as the tests here do, for at most limit_ms.
// A command waits for its child without a time limit, so a child that never ends (under a
// broken launcher, say) would hold this whole program up until CTest's limit, and the tests
// after it would not run. When the time is up, the test fails and every process that this
// program started is ended, which ends the command's wait (a supervisor starts its child again,
// so they are ended until it gives up). Returns the command's result, or nullopt when it had to
// be ended that way.
std::optional<DWORD> call_with_time_limit(std::function<DWORD()> command, DWORD limit_ms = 60000) {
  auto task = std::make_shared<std::packaged_task<DWORD()>>(std::move(command));
  std::future<DWORD> result = task->get_future();
  std::thread worker([task] { (*task)(); });
  if (result.wait_for(std::chrono::milliseconds(limit_ms)) == std::future_status::ready) {
    worker.join();
    return result.get();
  }
  ADD_FAILURE() << "the command did not end within " << limit_ms << " ms; what it started is ended";
  for (ULONGLONG until = GetTickCount64() + 30000; GetTickCount64() < until;) {
    end_processes_of_this_program();
    if (result.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready) {
      worker.join();
      return std::nullopt;
    }
  }
  // Nothing else can stop it: the program ends here, and the closing of its job ends the rest.
  std::fprintf(stderr, "the command still runs after everything it started was ended\n");
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 1);
  return std::nullopt;
}

// ---------------------------------------------------------------- supervisor pacing

TEST(LauncherSupervisor, RestartPauseIsTheRestOf30SecondsFromTheStart) {
  const std::pair<ULONGLONG, DWORD> cases[] = {
      {0, 30000}, {1, 29999}, {5000, 25000},      {29999, 1}, {30000, 0},
      {30001, 0}, {40000, 0}, {0xFFFFFFFFull, 0}, {~0ull, 0},
  };
  for (const auto& [ran, pause] : cases) EXPECT_EQ(restart_pause_ms(ran), pause) << ran;
}

// Time that passes only while a supervised child runs, by the length the test gives each run,
// and while the supervisor pauses. A run counts as over once the stub has recorded its end.
class ScriptedClock final : public SupervisorClock {
 public:
  ScriptedClock(const LauncherSandbox& box, std::vector<ULONGLONG> run_lengths)
      : box_(box), run_lengths_(std::move(run_lengths)) {}

  ULONGLONG now_ms() override {
    ULONGLONG now = kStart + slept_;
    std::size_t run = 0;
    for (const StubRun& recorded : box_.runs()) {
      if (recorded.end_tick && run < run_lengths_.size()) now += run_lengths_[run];
      ++run;
    }
    return now;
  }

  void sleep_ms(DWORD ms) override {
    // A pause of no time is none.
    if (ms > 0) pauses_.push_back(ms);
    slept_ += ms;
  }

  const std::vector<DWORD>& pauses() const { return pauses_; }

 private:
  static constexpr ULONGLONG kStart = 86400000;  // a day after boot
  const LauncherSandbox& box_;
  std::vector<ULONGLONG> run_lengths_;
  ULONGLONG slept_ = 0;
  std::vector<DWORD> pauses_;
};

TEST(LauncherSupervisor, RestartsAfterTheRestOfTheIntervalOrAtOnce) {
  LauncherSandbox box(L"supervisor-clock");
  box.control("exit 3 3 3 3 0\n");
  ScriptedClock clock(box, {5000, 40000, 29999, 30000, 0});
  EXPECT_EQ(call_with_time_limit([&] { return run_background(folders_of(box), clock); }), 0u);
  // The fifth run ends with 0, and the supervisor with it.
  EXPECT_EQ(box.runs().size(), 5u);
  // Ran 5 s: the next start follows 25 s later. Ran 40 s: at once. Ran 29.999 s: 1 ms later.
  // Ran 30 s: at once.
  EXPECT_EQ(clock.pauses(), (std::vector<DWORD>{25000, 1}));
}

// ---------------------------------------------------------------- the job from the start

// The state of the held assignment below, for the test that installs it.
struct HeldAssignment {
  const LauncherSandbox* box = nullptr;
  const ImportHook* hook = nullptr;
  bool refuse = false;
  std::vector<HANDLE> children;  // duplicates of the processes it was given; the test closes them
};

HeldAssignment* held = nullptr;

// Whether the process has threads and every one of them is suspended. A thread's suspend
// count is what SuspendThread returns; the count is put back at once.
bool all_threads_suspended(DWORD process_id) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  bool all = true;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process_id) continue;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    DWORD count = SuspendThread(thread);
    if (count != static_cast<DWORD>(-1)) ResumeThread(thread);
    CloseHandle(thread);
    any = true;
    if (count == 0 || count == static_cast<DWORD>(-1)) all = false;
  }
  CloseHandle(snapshot);
  return any && all;
}

// Wine returns from CreateProcessW before the new process has run any code of the program,
// and the launcher places it in the job a few microseconds later: a child started running
// would still be in the job before its first instruction, by the luck of timing. So the
// assignment waits here until the child has either run far enough to record itself (it ran
// before it was placed) or is certainly not running (all its threads suspended); only then is
// it made, or refused.
BOOL WINAPI held_assignment(HANDLE job, HANDLE process) {
  HeldAssignment& state = *held;
  HANDLE child = nullptr;
  DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &child, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  state.children.push_back(child);
  const DWORD child_id = GetProcessId(process);
  const std::size_t runs_before = state.box->runs().size();
  for (ULONGLONG until = GetTickCount64() + 20000; GetTickCount64() < until; Sleep(5)) {
    if (all_threads_suspended(child_id)) break;
    if (state.box->runs().size() > runs_before) break;
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) break;
  }
  if (state.refuse) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return state.hook->original<decltype(&AssignProcessToJobObject)>()(job, process);
}

class HoldAssignments {
 public:
  explicit HoldAssignments(const LauncherSandbox& box, bool refuse)
      : hook_("AssignProcessToJobObject", reinterpret_cast<void*>(&held_assignment)) {
    state_.box = &box;
    state_.hook = &hook_;
    state_.refuse = refuse;
    held = &state_;
  }
  // A child that a broken launcher left behind (suspended, say) is ended here, so that it
  // cannot keep the test's output open.
  ~HoldAssignments() {
    held = nullptr;
    for (HANDLE child : state_.children) {
      if (child == nullptr) continue;
      if (WaitForSingleObject(child, 0) == WAIT_TIMEOUT) TerminateProcess(child, 0xDEAD);
      CloseHandle(child);
    }
  }
  bool installed() const { return hook_.installed(); }
  const std::vector<HANDLE>& children() const { return state_.children; }

 private:
  ImportHook hook_;
  HeldAssignment state_;
};

TEST(LauncherJobs, SupervisedChildIsInItsJobFromItsFirstInstruction) {
  LauncherSandbox box(L"job-first");
  box.control("exit 3 0\n");
  HoldAssignments hold(box, false);
  ASSERT_TRUE(hold.installed());
  ScriptedClock clock(box, {0, 0});
  EXPECT_EQ(call_with_time_limit([&] { return run_background(folders_of(box), clock); }), 0u);
  auto runs = box.runs();
  ASSERT_FALSE(runs.empty());
  for (const StubRun& run : runs) {
    ASSERT_TRUE(run.in_job_first.has_value());
    EXPECT_TRUE(*run.in_job_first) << "the child ran before it was in the job";
  }
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_EQ(hold.children().size(), 2u);
}

TEST(LauncherJobs, ChildThatCannotBePlacedInItsJobNeverRuns) {
  LauncherSandbox box(L"job-refused");
  const LauncherFolders folders = folders_of(box);
  HoldAssignments hold(box, true);
  ASSERT_TRUE(hold.installed());

  HANDLE job = create_kill_on_close_job();
  ASSERT_NE(job, nullptr);
  const wchar_t* const arguments[] = {L"service", L"run"};
  EXPECT_EQ(call_with_time_limit([&] {
              HANDLE child = start_runtime_child(folders, L"pythonw.exe", 2, arguments, job, false);
              if (child != nullptr) CloseHandle(child);
              return child == nullptr ? 0u : 1u;
            }),
            0u)
      << "a child was started";
  CloseHandle(job);
  ASSERT_EQ(hold.children().size(), 1u);
  HANDLE child = hold.children()[0];
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(WaitForSingleObject(child, 10000), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the child was left behind";
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child, &code));
  EXPECT_EQ(code, 1u);
  EXPECT_TRUE(box.runs().empty()) << "the child ran";

  // The supervisor ends at its first start then.
  ScriptedClock clock(box, {});
  EXPECT_EQ(call_with_time_limit([&] { return run_background(folders, clock); }), 1u);
  EXPECT_EQ(hold.children().size(), 2u);
  EXPECT_TRUE(box.runs().empty()) << "the child ran";
  EXPECT_TRUE(clock.pauses().empty());
}

// ---------------------------------------------------------------- cli and the console

// The creation flags of every CreateProcessW call of the launcher code while a test watches.
std::vector<DWORD>* creation_flags = nullptr;
const ImportHook* create_process = nullptr;

BOOL WINAPI watched_create_process(LPCWSTR application, LPWSTR line, LPSECURITY_ATTRIBUTES process,
                                   LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags,
                                   LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                                   LPPROCESS_INFORMATION information) {
  if (creation_flags != nullptr) creation_flags->push_back(flags);
  const BOOL created = create_process->original<decltype(&CreateProcessW)>()(
      application, line, process, thread, inherit, flags, environment, folder, startup,
      information);
  if (!created) {
    const DWORD error = GetLastError();
    std::fprintf(stderr, "test: the launcher code's CreateProcessW failed (error %lu)\n", error);
    SetLastError(error);
  }
  return created;
}

class WatchCreationFlags {
 public:
  WatchCreationFlags() : hook_("CreateProcessW", reinterpret_cast<void*>(&watched_create_process)) {
    create_process = &hook_;
    creation_flags = &flags_;
  }
  ~WatchCreationFlags() {
    creation_flags = nullptr;
    create_process = nullptr;
  }
  bool installed() const { return hook_.installed(); }
  const std::vector<DWORD>& flags() const { return flags_; }

 private:
  ImportHook hook_;
  std::vector<DWORD> flags_;
};

// The launcher attaches to the console of the process that started it. This test program's
// parent (CTest, a Linux process) has none, so the test stands in a console of its own making
// for it: the launcher code's AttachConsole(ATTACH_PARENT_PROCESS) attaches to that one.
struct ConsoleAttach {
  const ImportHook* hook = nullptr;
  DWORD console_holder = 0;
  std::vector<DWORD> asked;  // the process ids the launcher code asked for
};
ConsoleAttach* console_attach = nullptr;

BOOL WINAPI attach_to_the_stand_in(DWORD process) {
  console_attach->asked.push_back(process);
  if (process == ATTACH_PARENT_PROCESS) process = console_attach->console_holder;
  return console_attach->hook->original<decltype(&AttachConsole)>()(process);
}

bool has_console() {
  DWORD processes[4];
  return GetConsoleProcessList(processes, 4) != 0;
}

// Under Wine a console program started with CREATE_NO_WINDOW gets a console of its own without
// a window. Here: the runtime stub as a sleeper, which holds that console for the test.
HANDLE start_console_holder(const LauncherSandbox& box) {
  const std::wstring program = box.resources() + L"\\runtime\\python.exe";
  std::wstring line = L"\"" + program + L"\" --sleeper";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &si, &pi)) {
    return nullptr;
  }
  CloseHandle(pi.hThread);
  // Ready once its console takes another process. Wine keeps a failed attachment half made,
  // and refuses every later one until FreeConsole clears it.
  for (ULONGLONG until = GetTickCount64() + 10000; GetTickCount64() < until; Sleep(20)) {
    const bool attached = AttachConsole(pi.dwProcessId) != FALSE;
    FreeConsole();
    if (attached) return pi.hProcess;
  }
  TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  return nullptr;
}

TEST(LauncherCli, AttachedToAConsoleTheChildRunsInIt) {
  // A skip would pass for a check that never ran: started from a terminal, this fails.
  ASSERT_FALSE(has_console()) << "this program has a console of its own; run it as CTest "
                                 "does, without one";
  LauncherSandbox box(L"cli-attached");
  box.control("exit 6");
  HANDLE holder = start_console_holder(box);
  ASSERT_NE(holder, nullptr) << "no console to attach to";
  const DWORD holder_id = GetProcessId(holder);

  ConsoleAttach attach;
  DWORD code = 0xFFFFFFFF;
  std::vector<DWORD> flags;
  {
    ImportHook hook("AttachConsole", reinterpret_cast<void*>(&attach_to_the_stand_in));
    ASSERT_TRUE(hook.installed());
    attach.hook = &hook;
    attach.console_holder = holder_id;
    console_attach = &attach;
    WatchCreationFlags watch;
    ASSERT_TRUE(watch.installed());
    const wchar_t* const arguments[] = {L"status"};
    code = call_with_time_limit([&] {
             return run_cli(folders_of(box), 1, arguments);
           }).value_or(0xFFFFFFFF);
    flags = watch.flags();
    console_attach = nullptr;
  }
  const bool was_attached = has_console();
  FreeConsole();
  TerminateProcess(holder, 0);
  CloseHandle(holder);

  EXPECT_EQ(code, 6u);
  EXPECT_EQ(attach.asked, std::vector<DWORD>{ATTACH_PARENT_PROCESS});
  EXPECT_TRUE(was_attached);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0] & CREATE_NO_WINDOW, 0u) << "created with CREATE_NO_WINDOW";
  auto runs = box.runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::vector<DWORD>& sharing = runs[0].console_processes;
  EXPECT_NE(std::find(sharing.begin(), sharing.end(), holder_id), sharing.end())
      << "the child does not run in the console the launcher attached to";
  EXPECT_NE(std::find(sharing.begin(), sharing.end(), GetCurrentProcessId()), sharing.end());
}

TEST(LauncherCli, NotAttachedTheChildIsCreatedWithoutAWindow) {
  // A skip would pass for a check that never ran: started from a terminal, this fails.
  ASSERT_FALSE(has_console()) << "this program has a console of its own; run it as CTest "
                                 "does, without one";
  LauncherSandbox box(L"cli-not-attached");
  box.control("exit 6");
  DWORD code = 0xFFFFFFFF;
  std::vector<DWORD> flags;
  {
    WatchCreationFlags watch;
    ASSERT_TRUE(watch.installed());
    // The real AttachConsole: this program's parent (CTest) has no console to give.
    code = call_with_time_limit([&] {
             return run_cli(folders_of(box), 0, nullptr);
           }).value_or(0xFFFFFFFF);
    flags = watch.flags();
  }
  EXPECT_EQ(code, 6u);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_NE(flags[0] & CREATE_NO_WINDOW, 0u);
  auto runs = box.runs();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_TRUE(runs[0].pid.has_value());
  EXPECT_TRUE(runs[0].has_console);
  EXPECT_EQ(runs[0].console_processes, std::vector<DWORD>{*runs[0].pid});
  EXPECT_EQ(runs[0].console_window, 0u);
}

// ---------------------------------------------------------------- the plain secret's release

// The contents of every block that the launcher code releases with LocalFree, taken just
// before the release.
std::vector<std::string>* released = nullptr;
const ImportHook* local_free = nullptr;

HLOCAL WINAPI watched_local_free(HLOCAL block) {
  if (released != nullptr && block != nullptr) {
    released->emplace_back(static_cast<const char*>(block), LocalSize(block));
  }
  return local_free->original<decltype(&LocalFree)>()(block);
}

// The test program's standard streams, pointed at files of the sandbox while a command runs
// in this process, so that the MCP child's output stays out of the test's own.
class StreamsToFiles {
 public:
  explicit StreamsToFiles(const LauncherSandbox& box) {
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    const wchar_t* names[] = {L"\\in-process-stdin.txt", L"\\in-process-stdout.txt",
                              L"\\in-process-stderr.txt"};
    for (int i = 0; i < 3; ++i) {
      saved_[i] = GetStdHandle(which[i]);
      files_[i] = CreateFileW((box.folder() + names[i]).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
      SetStdHandle(which[i], files_[i]);
    }
  }
  ~StreamsToFiles() {
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
      SetStdHandle(which[i], saved_[i]);
      if (files_[i] != INVALID_HANDLE_VALUE) CloseHandle(files_[i]);
    }
  }

 private:
  HANDLE saved_[3] = {};
  HANDLE files_[3] = {};
};

// The plain secret lives in a block that CryptUnprotectData allocates and the launcher
// releases. Wine's heap reuses a released block before the MCP child could look at it, so
// only the release itself shows whether the secret was wiped first.
TEST(LauncherMcp, PlainSecretIsZeroedBeforeItIsReleased) {
  LauncherSandbox box(L"mcp-release");
  const LauncherFolders folders = folders_of(box);
  for (std::size_t size : {32u, 31u, 33u}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> secret;
    for (std::size_t i = 0; i < size; ++i) secret.push_back(static_cast<std::uint8_t>(90 + i * 29));
    ASSERT_TRUE(box.write_secret(secret, entropy));
    forget_runs(box);

    std::vector<std::string> blocks;
    DWORD code = 0xFFFFFFFF;
    {
      ImportHook hook("LocalFree", reinterpret_cast<void*>(&watched_local_free));
      ASSERT_TRUE(hook.installed());
      local_free = &hook;
      released = &blocks;
      StreamsToFiles quiet(box);
      code = call_with_time_limit([&] { return run_mcp(folders); }).value_or(0xFFFFFFFF);
      released = nullptr;
      local_free = nullptr;
    }
    SetEnvironmentVariableW(L"TOVIK_SECRET_HANDLE", nullptr);
    EXPECT_EQ(code, size == 32 ? 0u : 75u);
    EXPECT_EQ(box.runs().size(), size == 32 ? 1u : 0u);

    // The one block the launcher releases is the plain text. Wine's is larger than the
    // plain text: it holds the whole decrypted cipher blocks, padding included.
    ASSERT_EQ(blocks.size(), 1u) << "the plain text was not released with LocalFree, or more was";
    ASSERT_GE(blocks[0].size(), size);
    EXPECT_EQ(blocks[0].substr(0, size), std::string(size, '\0'))
        << "the plain text was not overwritten in full before its release";
  }
}

// ---------------------------------------------------------------- a MAC that cannot be made

// The launcher looks BCryptHash, BCryptOpenAlgorithmProvider and BCryptCloseAlgorithmProvider up
// with GetProcAddress when it first needs them and keeps what it got for as long as the process
// lives. So each case runs in a fresh copy of this program, which puts its own GetProcAddress in
// place before the launcher code looks anything up: the outer test starts one copy per case and
// the copy runs the inner test, disabled in an ordinary run, on the case the variable names.

const wchar_t kMacFailureVariable[] = L"LAUNCHER_MAC_FAILURE";
const char kSecretMessage[] =
    "Tovik: can't read Tovik's install secret. Open Tovik once, then try again.\n";

constexpr NTSTATUS kStatusInvalidHandle = static_cast<NTSTATUS>(0xC0000008);
constexpr NTSTATUS kStatusInternalError = static_cast<NTSTATUS>(0xC00000E5);
constexpr NTSTATUS kStatusNotFound = static_cast<NTSTATUS>(0xC0000225);
// BCRYPT_HMAC_SHA256_ALG_HANDLE, which mingw's headers lack.
const BCRYPT_ALG_HANDLE hmac_sha256_pseudo_handle = reinterpret_cast<BCRYPT_ALG_HANDLE>(0xa1);

using HashFunction = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, PUCHAR, ULONG, PUCHAR,
                                       ULONG);
using OpenFunction = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);

// The platform's own, looked up before the replacement is in place.
HashFunction platform_hash = nullptr;
OpenFunction platform_open = nullptr;

// Refuses the pseudo-handle, as Wine does, so that the launcher goes on to an opened provider,
// and fails on that one too.
NTSTATUS WINAPI hash_failing(BCRYPT_ALG_HANDLE algorithm, PUCHAR, ULONG, PUCHAR, ULONG, PUCHAR,
                             ULONG) {
  return algorithm == hmac_sha256_pseudo_handle ? kStatusInvalidHandle : kStatusInternalError;
}

// Refuses the pseudo-handle whatever the platform, and hashes with any other as the platform does.
NTSTATUS WINAPI hash_without_the_pseudo_handle(BCRYPT_ALG_HANDLE algorithm, PUCHAR key,
                                               ULONG key_size, PUCHAR input, ULONG input_size,
                                               PUCHAR output, ULONG output_size) {
  if (algorithm == hmac_sha256_pseudo_handle) return kStatusInvalidHandle;
  return platform_hash(algorithm, key, key_size, input, input_size, output, output_size);
}

NTSTATUS WINAPI open_failing(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG) {
  return kStatusNotFound;
}

// Opens a working provider where the launcher asked for one and reports a failure all the same:
// the status decides, not what a failed call left behind. (The provider is never closed; the
// process that runs the case ends right after it.)
NTSTATUS WINAPI open_failing_after_a_handle(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR id,
                                            LPCWSTR implementation, ULONG flags) {
  platform_open(algorithm, id, implementation, flags);
  return kStatusNotFound;
}

// One case: what GetProcAddress hands the launcher for BCryptHash and for
// BCryptOpenAlgorithmProvider. Nothing for the platform's own function; a null function for one
// that is not found.
struct MacFailure {
  const char* name;
  std::optional<void (*)()> hash;
  std::optional<void (*)()> open;
};

template <typename Function>
void (*as_found(Function function))() {
  return reinterpret_cast<void (*)()>(function);
}

const MacFailure mac_failures[] = {
    {"BCryptHash not found", nullptr, std::nullopt},
    {"BCryptHash failing", as_found(&hash_failing), std::nullopt},
    {"BCryptOpenAlgorithmProvider failing", as_found(&hash_without_the_pseudo_handle),
     as_found(&open_failing)},
    {"BCryptOpenAlgorithmProvider failing after it made a handle",
     as_found(&hash_without_the_pseudo_handle), as_found(&open_failing_after_a_handle)},
};

const MacFailure* mac_failure = nullptr;
const ImportHook* get_proc_address = nullptr;

FARPROC WINAPI look_up_with_the_case(HMODULE module, LPCSTR name) {
  // A function asked for by its number has no name to compare.
  if (!IS_INTRESOURCE(name)) {
    const std::optional<void (*)()>* replaced = nullptr;
    if (std::strcmp(name, "BCryptHash") == 0) replaced = &mac_failure->hash;
    if (std::strcmp(name, "BCryptOpenAlgorithmProvider") == 0) replaced = &mac_failure->open;
    if (replaced != nullptr && replaced->has_value()) return reinterpret_cast<FARPROC>(**replaced);
  }
  return get_proc_address->original<decltype(&GetProcAddress)>()(module, name);
}

template <typename Function>
Function platform_function(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

TEST(LauncherMcp, DISABLED_InnerMacCannotBeMade) {
  wchar_t name[128];
  const DWORD length = GetEnvironmentVariableW(kMacFailureVariable, name, 128);
  const MacFailure* found = nullptr;
  for (const MacFailure& c : mac_failures) {
    if (length > 0 && length < 128 && narrow(std::wstring(name, length)) == c.name) found = &c;
  }
  ASSERT_NE(found, nullptr) << "run by LauncherMcp.AMacThatCannotBeMadeIsASecretFailure";

  HMODULE bcrypt = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(bcrypt, nullptr);
  platform_hash = platform_function<HashFunction>(bcrypt, "BCryptHash");
  platform_open = platform_function<OpenFunction>(bcrypt, "BCryptOpenAlgorithmProvider");
  ASSERT_NE(platform_hash, nullptr);
  ASSERT_NE(platform_open, nullptr);

  LauncherSandbox box(L"mcp-mac");
  // A secret that is read and unprotected as it should be: only the MAC fails.
  std::vector<std::uint8_t> secret;
  for (std::size_t i = 0; i < 32; ++i) secret.push_back(static_cast<std::uint8_t>(7 + i * 41));
  ASSERT_TRUE(box.write_secret(secret, entropy));
  DWORD code = 0xFFFFFFFF;
  {
    ImportHook hook("GetProcAddress", reinterpret_cast<void*>(&look_up_with_the_case));
    ASSERT_TRUE(hook.installed());
    get_proc_address = &hook;
    mac_failure = found;
    StreamsToFiles quiet(box);
    code =
        call_with_time_limit([&] { return run_mcp(folders_of(box)); }, 20000).value_or(0xFFFFFFFF);
    get_proc_address = nullptr;
  }
  EXPECT_EQ(code, 75u);
  EXPECT_EQ(read_bytes(box.folder() + L"\\in-process-stderr.txt"), kSecretMessage);
  EXPECT_EQ(GetEnvironmentVariableW(L"TOVIK_SECRET_HANDLE", nullptr, 0), 0u)
      << "a token pipe was made ready";
  const auto runs = box.runs();
  EXPECT_TRUE(runs.empty()) << "the MCP server was started, given the token "
                            << (runs.empty() ? "" : runs[0].secret_hex.value_or("(none)"));
}

TEST(LauncherMcp, AMacThatCannotBeMadeIsASecretFailure) {
  const std::wstring folder = test_folder(L"mcp-mac-inner-runs");
  make_folders(folder);
  for (const MacFailure& c : mac_failures) {
    SCOPED_TRACE(c.name);
    // A file for each run: what a run started may hold its output open a little longer.
    const std::wstring output =
        folder + L"\\inner-output-" + std::to_wstring(&c - mac_failures) + L".txt";
    HANDLE inner = start_this_program(L"LauncherMcp.DISABLED_InnerMacCannotBeMade", output,
                                      {{kMacFailureVariable, widen(c.name)}});
    ASSERT_NE(inner, nullptr);
    const bool ended = WaitForSingleObject(inner, 60000) == WAIT_OBJECT_0;
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(inner, &code);
    CloseHandle(inner);
    const std::string text = read_bytes(output);
    ASSERT_TRUE(ended) << "the inner run did not end:\n" << text;
    const bool passed =
        code == 0 &&
        text.find("[       OK ] LauncherMcp.DISABLED_InnerMacCannotBeMade") != std::string::npos;
    EXPECT_TRUE(passed) << "the inner run ended with " << code << ":\n" << text;
  }
}

}  // namespace
