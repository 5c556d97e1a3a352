/*
 * Helpers for tests of the launcher under Windows or Wine. A LauncherSandbox rebuilds a folder
 * holding a copy of the launcher and stub Python programs; start_with_block starts that copy with
 * a packed environment block, a chosen working folder and only the chosen standard-handle files
 * inheritable, and finish waits for it and reads those files back. runs() parses the stub's record
 * file into StubRun entries, which wait_for_ready_runs polls. Every process is ended through
 * terminate_started, which first waits until the process has started. program_job puts this
 * program in a kill-on-close job so that the processes it starts can be listed and ended in
 * rounds.
 */
#include "test_support.h"

// winternl.h needs windows.h (from test_support.h) first.
#include <winternl.h>

#include "digest.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {
// Declared ahead because run_tool and finish end processes with it before its definition further
// down.
void terminate_started(HANDLE process, UINT code);
}  // namespace

// Calls the kernel32 CreateProcessW and retries only when it fails with ERROR_INTERNAL_ERROR, at
// most three attempts in all, printing a note before each retry; any other error, or a third
// internal error, returns FALSE.
BOOL create_process(LPCWSTR application, LPWSTR line, LPSECURITY_ATTRIBUTES process,
                    LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                    LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information) {
  // The platform's own, not this program's import table, which a test may have replaced.
  static const auto platform_create =
      reinterpret_cast<decltype(&CreateProcessW)>(reinterpret_cast<void (*)()>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateProcessW")));
  // attempt counts from 1, so the check below allows two retries after the first call.
  for (int attempt = 1;; ++attempt) {
    if (platform_create(application, line, process, thread, inherit, flags, environment, folder,
                        startup, information)) {
      return TRUE;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == 3) {
      // Puts the saved error back so the caller's GetLastError reports the failed launch.
      SetLastError(error);
      return FALSE;
    }
    // Names the program by application when given, else by the whole command line.
    std::fprintf(stderr, "test support: %s was lost while it started; starting it again\n",
                 narrow(application != nullptr ? application : line).c_str());
  }
}

// Prefixes "Z:" and turns each '/' into '\\': "/tmp/b/x.exe" becomes "Z:\\tmp\\b\\x.exe". Bytes
// are widened one by one, not decoded, so only ASCII paths come through unchanged.
std::wstring windows_path(const char* build_path) {
  std::wstring out = L"Z:";
  for (const char* p = build_path; *p != '\0'; ++p) out += *p == '/' ? L'\\' : wchar_t(*p);
  return out;
}

// A missing or unopenable file gives the same empty string as an empty file. Sharing read and
// write lets it read a file that another process still holds open for writing; reading stops at
// the first failed or zero-length ReadFile.
std::string read_bytes(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buffer[8192];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof(buffer), &got, nullptr) && got > 0) out.append(buffer, got);
  CloseHandle(f);
  return out;
}

// Creates or truncates the file; a failure to open or write is silently ignored.
void write_bytes(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
}

bool file_exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Starts at index 3 to step over a drive prefix such as "C:\\". For "C:\\a\\b" it creates "C:\\a",
// then "C:\\a\\b"; folders that already exist make CreateDirectoryW fail, which is ignored.
void make_folders(const std::wstring& path) {
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  }
}

namespace {

// Depth first: a folder's files and subfolders are removed before the folder itself. Failures are
// ignored, so anything still open in the tree stays behind.
void remove_tree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

std::vector<std::uint8_t> sha256(const std::vector<std::uint8_t>& data) {
  const auto digest = tovik::tools::sha256(std::span<const std::uint8_t>(data));
  return std::vector<std::uint8_t>(digest.begin(), digest.end());
}

// HMAC over SHA-256 with a 64-byte block: a key longer than 64 bytes is hashed first, then
// zero-padded to 64. The result is sha256((K xor 0x5c) || sha256((K xor 0x36) || message)).
std::vector<std::uint8_t> hmac_sha256(const std::vector<std::uint8_t>& key,
                                      const std::vector<std::uint8_t>& message) {
  std::vector<std::uint8_t> block = key.size() > 64 ? sha256(key) : key;
  block.resize(64, 0);
  std::vector<std::uint8_t> inner, outer;
  for (std::uint8_t b : block) {
    inner.push_back(b ^ 0x36);
    outer.push_back(b ^ 0x5c);
  }
  inner.insert(inner.end(), message.begin(), message.end());
  std::vector<std::uint8_t> inner_hash = sha256(inner);
  outer.insert(outer.end(), inner_hash.begin(), inner_hash.end());
  return sha256(outer);
}

// Two lowercase digits per byte, high nibble first: {0x0a, 0xff} gives "0aff".
std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// GetTempPathW's result ends with a backslash and n excludes the terminator, so the subfolder name
// is appended directly.
std::wstring test_folder(const std::wstring& name) {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  return std::wstring(temp, n) + L"tovik-launcher-test\\" + name;
}

// Starts another instance of this test program running only the tests matched by filter, disabled
// ones included, with stdout and stderr going to output_path. Returns the process handle, or
// nullptr on any failure.
HANDLE start_this_program(const std::wstring& filter, const std::wstring& output_path,
                          const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
  wchar_t self[1024];
  DWORD length = GetModuleFileNameW(nullptr, self, 1024);
  // A length of 1024 means the path was cut off.
  if (length == 0 || length >= 1024) return nullptr;
  std::wstring line = L"\"" + std::wstring(self, length) +
                      L"\" --gtest_also_run_disabled_tests --gtest_filter=" + filter;
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  HANDLE output = CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return nullptr;
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list_memory(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  InitializeProcThreadAttributeList(list, 1, 0, &size);
  // With inherit TRUE, this list limits what the child gets to the output file alone.
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &output, sizeof(HANDLE),
                            nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdOutput = output;
  si.StartupInfo.hStdError = output;
  si.lpAttributeList = list;
  // The child takes this program's environment, so the variables are set here just around the
  // create call.
  for (const auto& [name, value] : variables) SetEnvironmentVariableW(name.c_str(), value.c_str());
  PROCESS_INFORMATION pi{};
  BOOL ok = create_process(self, line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                           nullptr, nullptr, &si.StartupInfo, &pi);
  // Deleted afterwards, even if one of them existed before the call.
  for (const auto& [name, value] : variables) SetEnvironmentVariableW(name.c_str(), nullptr);
  DeleteProcThreadAttributeList(list);
  CloseHandle(output);
  if (!ok) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

LauncherSandbox::LauncherSandbox(const std::wstring& name, const std::wstring& exe_name)
    : folder_(test_folder(name)), exe_name_(exe_name) {
  populate();
}

// The first argument is ignored; folder_override is used exactly as given.
LauncherSandbox::LauncherSandbox(const std::wstring&, const std::wstring& folder_override,
                                 const std::wstring& exe_name)
    : folder_(folder_override), exe_name_(exe_name) {
  populate();
}

// Wipes the folder first so files of an earlier run, such as stub records or control files, cannot
// leak in. It then creates the runtime, app and home folders, an empty app\\cli.py, and copies of
// the launcher and both stub Pythons, overwriting any existing copies.
void LauncherSandbox::populate() {
  remove_tree(folder_);
  make_folders(resources() + L"\\runtime");
  make_folders(resources() + L"\\app");
  make_folders(default_home());
  write_bytes(resources() + L"\\app\\cli.py", "");
  CopyFileW(windows_path(TOVIK_LAUNCHER_EXE).c_str(), exe().c_str(), FALSE);
  CopyFileW(windows_path(TOVIK_STUB_PYTHON).c_str(),
            (resources() + L"\\runtime\\python.exe").c_str(), FALSE);
  CopyFileW(windows_path(TOVIK_STUB_PYTHONW).c_str(),
            (resources() + L"\\runtime\\pythonw.exe").c_str(), FALSE);
}

// Replaces the whole control file, so each call discards the lines of the one before.
void LauncherSandbox::control(const std::string& lines) const {
  write_bytes(resources() + L"\\runtime\\stub-control.txt", lines);
}

namespace {

// Runs a console tool to its end; returns its exit code, or 0xFFFFFFFF when it could not
// start or had to be ended after 30 s.
DWORD run_tool(std::wstring line) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // Inherits no handles and gets no console window; the thread handle is closed at once because
  // only the process is waited on.
  if (!create_process(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi)) {
    return 0xFFFFFFFF;
  }
  CloseHandle(pi.hThread);
  DWORD code = 0xFFFFFFFF;
  if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  } else {
    terminate_started(pi.hProcess, 0xDEAD);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  CloseHandle(pi.hProcess);
  return code;
}

}  // namespace

// Command line: the fixture's path, the secret file, the plain bytes as lowercase hex and the
// entropy, each quoted. {0x01, 0xab} with entropy "e" and length 5 gives ... "01ab" "e" describe
// 5. A zero or negative length omits describe. True only for exit code 0.
bool LauncherSandbox::write_secret(const std::vector<std::uint8_t>& plain,
                                   const std::string& entropy, int description_length) const {
  std::wstring line = L"\"" + windows_path(TOVIK_SECRET_FIXTURE) + L"\" \"" + secret_file() +
                      L"\" \"" + widen(to_hex(plain)) + L"\" \"" + widen(entropy) + L"\"";
  if (description_length > 0) line += L" describe " + std::to_wstring(description_length);
  return run_tool(line) == 0;
}

namespace {

// True when entry starts with name, ignoring case, and an '=' follows: "Path=x" matches "PATH",
// but "PATHEXT=x" does not, since its character after the name is not '='.
bool name_is(const std::wstring& entry, const std::wstring& name) {
  if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
  return CompareStringOrdinal(entry.c_str(), static_cast<int>(name.size()), name.c_str(),
                              static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// Copies this program's environment without any variable whose name starts with TOVIK_ (ignoring
// case) and without LOCALAPPDATA, then appends the sandbox's LOCALAPPDATA. Each change, in order,
// then removes every entry of that name and appends name=value when it holds a value, so a change
// without one only removes, and changes may override LOCALAPPDATA too.
std::vector<std::wstring> environment_entries(const std::wstring& local_app_data,
                                              const EnvChanges& changes) {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
    std::wstring entry = p;
    if (CompareStringOrdinal(p, 6, L"TOVIK_", 6, TRUE) == CSTR_EQUAL) continue;
    if (name_is(entry, L"LOCALAPPDATA")) continue;
    entries.push_back(entry);
  }
  FreeEnvironmentStringsW(block);
  entries.push_back(L"LOCALAPPDATA=" + local_app_data);
  for (const auto& [name, value] : changes) {
    std::erase_if(entries, [&](const std::wstring& e) { return name_is(e, name); });
    if (value) entries.push_back(name + L"=" + *value);
  }
  return entries;
}

// Each entry ends with a NUL and one more NUL ends the block, the double-NUL layout that
// CREATE_UNICODE_ENVIRONMENT expects.
std::wstring pack_block(const std::vector<std::wstring>& entries) {
  std::wstring out;
  for (const auto& e : entries) {
    out += e;
    out += L'\0';
  }
  out += L'\0';
  return out;
}

// Writing creates or truncates; reading needs an existing file. Both share read and write so this
// program can read the files while the child holds them.
HANDLE inheritable_file(const std::wstring& path, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, write ? CREATE_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Orders entries by name, ignoring case; entries of equal names keep their order.
bool name_before(const std::wstring& a, const std::wstring& b) {
  // The name is everything before the first '=', or the whole entry when it has none; "Path=x" and
  // "PATH=y" compare equal, so a stable sort keeps them in their given order.
  std::size_t a_name = std::min(a.find(L'='), a.size());
  std::size_t b_name = std::min(b.find(L'='), b.size());
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a_name), b.c_str(),
                              static_cast<int>(b_name), TRUE) == CSTR_LESS_THAN;
}

}  // namespace

// Returns the running process handle; the caller must pass it to finish or close it.
HANDLE LauncherSandbox::start(const std::wstring& tail, const EnvChanges& changes,
                              StdHandles handles) const {
  return start_with_block(tail, pack_block(environment_entries(local_app_data(), changes)),
                          handles);
}

// The given entries go after the inherited ones and the stable sort keeps equal names in that
// order, so a given entry sorts after an inherited entry of the same name; the run gets 20 s.
LaunchResult LauncherSandbox::run_with_entries(const std::wstring& tail,
                                               const std::vector<std::wstring>& entries) const {
  std::vector<std::wstring> all = environment_entries(local_app_data(), {});
  all.insert(all.end(), entries.begin(), entries.end());
  std::stable_sort(all.begin(), all.end(), name_before);
  return finish(start_with_block(tail, pack_block(all), {}), 20000);
}

// held goes to the launcher as an extra inheritable handle and stays owned by the caller; the run
// gets 20 s.
LaunchResult LauncherSandbox::run_holding(const std::wstring& tail, HANDLE held,
                                          StdHandles handles) const {
  return finish(
      start_with_block(tail, pack_block(environment_entries(local_app_data(), {})), handles, held),
      20000);
}

// stdin.txt is rewritten for every launch. Output files that are not handed to the child are
// emptied instead, so finish never reads the results of an earlier run.
HANDLE LauncherSandbox::start_with_block(const std::wstring& tail, std::wstring block,
                                         StdHandles handles, HANDLE held) const {
  write_bytes(folder_ + L"\\stdin.txt", "hello-stdin");
  HANDLE in = handles.input ? inheritable_file(folder_ + L"\\stdin.txt", false) : nullptr;
  HANDLE out = handles.output ? inheritable_file(folder_ + L"\\stdout.txt", true) : nullptr;
  HANDLE err = handles.error ? inheritable_file(folder_ + L"\\stderr.txt", true) : nullptr;
  if (!handles.output) write_bytes(folder_ + L"\\stdout.txt", "");
  if (!handles.error) write_bytes(folder_ + L"\\stderr.txt", "");

  // Room for the three files plus the held handle.
  HANDLE inherited[4];
  std::size_t count = 0;
  for (HANDLE h : {in, out, err}) {
    if (h != nullptr) inherited[count++] = h;
  }
  const std::size_t own_count = count;
  if (held != nullptr) inherited[count++] = held;
  // Only the three files (and the held handle) go to the launcher, whatever else this
  // program holds.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list_memory(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  InitializeProcThreadAttributeList(list, 1, 0, &size);
  // An empty list is not set; with count zero inheritance is turned off below instead.
  if (count > 0) {
    UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                              count * sizeof(HANDLE), nullptr, nullptr);
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = list;
  // tail is appended as is, so a non-empty tail must begin with a space: L" --x" gives "\"...exe\"
  // --x".
  std::wstring line = L"\"" + exe() + L"\"" + tail;
  PROCESS_INFORMATION pi{};
  BOOL ok = create_process(exe().c_str(), line.data(), nullptr, nullptr, count > 0 ? TRUE : FALSE,
                           CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, block.data(),
                           folder_.c_str(), &si.StartupInfo, &pi);
  // Read before the cleanup calls below, which may change the last error.
  const DWORD error = ok ? 0 : GetLastError();
  DeleteProcThreadAttributeList(list);
  // Only this function's own files are closed; the held handle stays with the caller.
  for (std::size_t i = 0; i < own_count; ++i) CloseHandle(inherited[i]);
  if (!ok) {
    std::fprintf(stderr, "test support: %s did not start (error %lu)\n", narrow(exe()).c_str(),
                 error);
    return nullptr;
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

LaunchResult LauncherSandbox::run(const std::wstring& tail, const EnvChanges& changes,
                                  StdHandles handles, DWORD timeout_ms) const {
  return finish(start(tail, changes, handles), timeout_ms);
}

// A nullptr process gives a default LaunchResult. On timeout the process is ended with 0xDEAD; if
// it has still not ended after 5 s, GetExitCodeProcess reports STILL_ACTIVE. Output files are read
// only after the process has ended or been given up on.
LaunchResult LauncherSandbox::finish(HANDLE process, DWORD timeout_ms) const {
  LaunchResult result;
  if (process == nullptr) return result;
  result.pid = GetProcessId(process);
  if (WaitForSingleObject(process, timeout_ms) != WAIT_OBJECT_0) {
    result.timed_out = true;
    terminate_started(process, 0xDEAD);
    WaitForSingleObject(process, 5000);
  }
  GetExitCodeProcess(process, &result.exit_code);
  CloseHandle(process);
  result.error_bytes = read_bytes(folder_ + L"\\stderr.txt");
  result.output_bytes = read_bytes(folder_ + L"\\stdout.txt");
  return result;
}

namespace {

// "%" with two hex digits becomes that byte: "a%20b" gives "a b". A '%' among the last two
// characters is kept as is; non-hex digits after a '%' make std::stoi throw.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Each line is "key value". A "run" line starts a new StubRun; other lines fill the latest run,
// are dropped before the first "run", and unknown keys are ignored. Reading the file again
// re-parses it from the start.
std::vector<StubRun> LauncherSandbox::runs() const {
  std::vector<StubRun> out;
  std::string text = read_bytes(resources() + L"\\runtime\\stub-record.txt");
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // a line still being written
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "run") {
      out.emplace_back();
      // The tick is the second word: "run 3 123456" gives 123456; with no space the whole value is
      // parsed.
      out.back().start_tick = std::stoull(value.substr(value.find(' ') + 1));
      continue;
    }
    if (out.empty()) continue;
    StubRun& run = out.back();
    if (key == "cmdline") {
      run.command_line = widen(unescape(value));
    } else if (key == "arg") {
      run.arguments.push_back(widen(unescape(value)));
    } else if (key == "cwd") {
      run.current_folder = widen(unescape(value));
    } else if (key == "env") {
      // Split at the first '=': "TOVIK_X=a=b" gives name TOVIK_X and value "a=b". The map keeps
      // the last value of a repeated name; tovik_entries keeps every entry in order.
      std::wstring entry = widen(unescape(value));
      std::size_t eq = entry.find(L'=');
      run.tovik_environment[entry.substr(0, eq)] = entry.substr(eq + 1);
      run.tovik_entries.push_back(entry);
    } else if (key == "std") {
      run.std_handles[value.substr(0, value.find(' '))] = value.substr(value.find(' ') + 1);
    } else if (key == "std-handle") {
      run.std_values[value.substr(0, value.find(' '))] =
          static_cast<std::uintptr_t>(std::stoull(value.substr(value.find(' ') + 1)));
    } else if (key == "job-first") {
      // Only "0" and "1" change the field; any other value leaves it as it was.
      if (value == "0" || value == "1") run.in_job_first = value == "1";
    } else if (key == "console") {
      // "none" or a list of process ids: "12 34" gives console_processes {12, 34}.
      run.has_console = value != "none";
      if (run.has_console) {
        std::size_t at = 0;
        while (at < value.size()) {
          std::size_t end = value.find(' ', at);
          if (end == std::string::npos) end = value.size();
          run.console_processes.push_back(
              static_cast<DWORD>(std::stoul(value.substr(at, end - at))));
          at = end + 1;
        }
      }
    } else if (key == "console-window") {
      run.console_window = static_cast<std::uintptr_t>(std::stoull(value));
    } else if (key == "console-title") {
      run.console_title = widen(unescape(value));
    } else if (key == "handle") {
      // "<value> <inherit|own> <kind> <path>"
      std::size_t a = value.find(' ');
      // For "44 own file C:%5Ca": value 44, not inheritable, kind "file", path L"C:\\a". Without a
      // fourth word c is npos and the path stays empty.
      std::size_t b = value.find(' ', a + 1);
      std::size_t c = value.find(' ', b + 1);
      StubHandle handle;
      handle.value = static_cast<std::uintptr_t>(std::stoull(value.substr(0, a)));
      handle.inheritable = value.substr(a + 1, b - a - 1) == "inherit";
      handle.kind = value.substr(b + 1, c - b - 1);
      handle.path = c == std::string::npos ? L"" : widen(unescape(value.substr(c + 1)));
      run.handles.push_back(handle);
    } else if (key == "scan-parent") {
      run.scanned_process = static_cast<DWORD>(std::stoul(value));
    } else if (key == "scan-bytes") {
      run.scanned_bytes = std::stoull(value.substr(0, value.find(' ')));
    } else if (key == "scan-hit") {
      run.found_at.push_back(value);
    } else if (key == "scan-count") {
      run.found[value.substr(0, value.find(' '))] = std::stoull(value.substr(value.find(' ') + 1));
    } else if (key == "stdin-data") {
      run.stdin_data = unescape(value);
    } else if (key == "secret") {
      run.secret_hex = value;
    } else if (key == "secret-end") {
      run.secret_end = value;
    } else if (key == "grandchild") {
      run.grandchild = static_cast<DWORD>(std::stoul(value));
    } else if (key == "ready") {
      // The pid marks the run as ready; wait_for_ready_runs polls for it.
      run.pid = static_cast<DWORD>(std::stoul(value));
    } else if (key == "end") {
      run.end_tick = std::stoull(value);
    }
  }
  return out;
}

// count is 1-based and must be at least 1. Re-reads the record every 50 ms until the count-th run
// has a pid; false once the timeout has passed.
bool wait_for_ready_runs(const LauncherSandbox& box, std::size_t count, DWORD timeout_ms) {
  ULONGLONG until = GetTickCount64() + timeout_ms;
  for (;;) {
    auto runs = box.runs();
    if (runs.size() >= count && runs[count - 1].pid) return true;
    if (GetTickCount64() > until) return false;
    Sleep(50);
  }
}

// A pid that cannot be opened counts as gone.
bool wait_process_gone(DWORD pid, DWORD timeout_ms) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return true;
  bool gone = WaitForSingleObject(h, timeout_ms) == WAIT_OBJECT_0;
  CloseHandle(h);
  return gone;
}

// A pid that cannot be opened counts as not alive; the zero wait only tests the state.
bool process_alive(DWORD pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return false;
  bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return alive;
}

namespace {

using QueryInformationProcess = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

// Whether the process has reached Wine's server: its first thread has told the server where the
// process's environment block lies (a process that has already ended counts too). A process is
// listed in its job, and can be ended, from the moment its creator asked for it, but Wine 8's
// server crashes when a process ended before that point then reaches it. So nothing here is
// ended before it has started.
bool process_started(HANDLE process) {
  // Resolved once from ntdll, since the call is not in the import table.
  static const auto query = reinterpret_cast<QueryInformationProcess>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION info{};
  if (query == nullptr ||
      query(process, 0 /* ProcessBasicInformation */, &info, sizeof(info), nullptr) < 0) {
    return true;  // nothing more can be learnt by waiting
  }
  // A process whose query failed counts as started, so callers do not wait the full 10 s on it.
  return info.PebBaseAddress != nullptr || WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

// Ends the process once it has started, giving it at most 10 s to get there.
void terminate_started(HANDLE process, UINT code) {
  // Polls every 10 ms; after 10 s the process is ended whether or not it has started.
  for (ULONGLONG until = GetTickCount64() + 10000;
       !process_started(process) && GetTickCount64() < until;) {
    Sleep(10);
  }
  TerminateProcess(process, code);
}

}  // namespace

// Ends with exit code 1; a pid that cannot be opened is ignored.
void kill_process(DWORD pid) {
  HANDLE h =
      OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return;
  terminate_started(h, 1);
  CloseHandle(h);
}

namespace {

// The program's own job (see test_support.h). It is never closed while the program runs: that
// would end the program itself, and Wine 8's server crashes on it. The program's end closes it.
HANDLE program_job() {
  // Created on first use only. On failure a warning is printed and whatever was created, possibly
  // nullptr, is kept.
  static const HANDLE job = [] {
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (created == nullptr ||
        !SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                 sizeof(limits)) ||
        !AssignProcessToJobObject(created, GetCurrentProcess())) {
      std::fprintf(stderr,
                   "test support: no job of its own (error %lu): processes that a test "
                   "leaves behind are not ended\n",
                   GetLastError());
    }
    return created;
  }();
  return job;
}

}  // namespace

// Call it before starting processes: those started afterwards join the job by default, which is
// what lets the listing below find them.
void enter_program_job() {
  program_job();
}

// Includes this program itself. The buffer has room for a fixed number of ids; if the query fails
// for any reason, the list is empty.
std::vector<DWORD> processes_of_this_program() {
  std::vector<DWORD> out;
  if (program_job() == nullptr) return out;
  std::vector<char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + 4096 * sizeof(ULONG_PTR));
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
  if (!QueryInformationJobObject(program_job(), JobObjectBasicProcessIdList, list,
                                 static_cast<DWORD>(buffer.size()), nullptr)) {
    return out;
  }
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
    out.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
  }
  return out;
}

namespace {

// Whether the process runs a program of the Windows system folder other than the console host:
// one of Wine's own services and helpers (explorer.exe, services.exe, ...), which Wine starts
// on demand from whichever program needs one first, and which every program of the prefix then
// shares. Such a program is left running; a console host (conhost.exe) serves only the console
// of a process that the test started, and ends with it.
bool shared_system_program(HANDLE process) {
  // True only when the image lies under the system folder, compared without case, and is not
  // conhost.exe: "...\\system32\\services.exe" is true, "...\\conhost.exe" false, any path
  // elsewhere false. Failing queries give false, so such a process is treated as started by the
  // test.
  wchar_t system[MAX_PATH + 1];
  UINT system_length = GetSystemDirectoryW(system, MAX_PATH + 1);
  wchar_t image[1024];
  DWORD image_length = 1024;
  if (system_length == 0 || system_length > MAX_PATH ||
      !QueryFullProcessImageNameW(process, 0, image, &image_length)) {
    return false;
  }
  const std::wstring path(image, image_length);
  const std::wstring folder = std::wstring(system, system_length) + L"\\";
  if (path.size() <= folder.size() ||
      CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                           static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  return CompareStringOrdinal(path.c_str() + folder.size(), -1, L"conhost.exe", -1, TRUE) !=
         CSTR_EQUAL;
}

}  // namespace

// Skips this program itself, pids that can no longer be opened, and shared system programs.
std::vector<DWORD> processes_started_by_this_program() {
  std::vector<DWORD> out;
  for (DWORD pid : processes_of_this_program()) {
    if (pid == GetCurrentProcessId()) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) continue;
    if (!shared_system_program(process)) out.push_back(pid);
    CloseHandle(process);
  }
  return out;
}

// At most 20 rounds. Each round ends every listed process once it has started, then waits up to 5
// s for each, and a round finding none stops the loop. Returns each ended pid once, in the order
// first seen.
std::vector<DWORD> end_processes_of_this_program() {
  std::vector<DWORD> ended;
  // A process may start another while the ones before it are being ended: look again until
  // none is left.
  for (int round = 0; round < 20; ++round) {
    std::vector<HANDLE> ending;
    for (DWORD pid : processes_started_by_this_program()) {
      HANDLE process = OpenProcess(
          PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
      if (process == nullptr) continue;
      terminate_started(process, 0xDEAD);
      ending.push_back(process);
      if (std::find(ended.begin(), ended.end(), pid) == ended.end()) ended.push_back(pid);
    }
    if (ending.empty()) break;
    for (HANDLE process : ending) {
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
  }
  return ended;
}
