/*
 * Reads the protected install secret from the home folder and passes a 64-digit hex token to the
 * core's MCP server. run_mcp keeps a fixed order. derive_token runs first: it unprotects the file
 * with the build's entropy, and compute_token_mac takes the MAC of the token label. Next the token
 * goes into an anonymous pipe whose write end is closed at once, then a kill-on-close job is
 * created. Only after that does start_mcp_child launch python.exe with the mcp argument. The child
 * gets the pipe's read end through an explicit handle list and finds its value in
 * TOVIK_SECRET_HANDLE. The crypt32 and bcrypt functions are bound on first call and cached in
 * function-local statics.
 */
#include "mcp_handoff.h"

#include <windows.h>
// windows.h first: these need its types.
#include <bcrypt.h>
#include <wincrypt.h>

#include "build_constants.h"
#include "exit_codes.h"
#include "launcher_folders.h"
#include "launcher_message.h"
#include "launcher_text.h"
#include "runtime_children.h"

#ifndef BCRYPT_HMAC_SHA256_ALG_HANDLE
// Supplies the pseudo-handle name when the SDK headers lack it, so compute_token_mac can try it
// before it opens a provider.
#define BCRYPT_HMAC_SHA256_ALG_HANDLE (reinterpret_cast<BCRYPT_ALG_HANDLE>(0x000000a1))
#endif
#ifndef CRYPTPROTECT_UI_FORBIDDEN
// Supplies the flag when it is missing; with it, CryptUnprotectData fails rather than prompting
// the user.
#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#endif

namespace {

constexpr char kSecretMessage[] =
    "Tovik: can't read Tovik's install secret. Open Tovik once, then try again.\n";
constexpr char kStartMessage[] = "Tovik: can't start Tovik's MCP server.\n";
static_assert(sizeof(kSecretMessage) - 1 == 75);
static_assert(sizeof(kStartMessage) - 1 == 39);

// The home passed its check within 519 characters. Adding the 21 characters of
// "\install-secret.dpapi" and a terminator gives at most 541, so this join cannot overflow.
constexpr std::size_t kSecretPathCapacity = 552;
constexpr DWORD kSecretFileCapacity = 4096;
constexpr std::size_t kMacSize = 32;
// Two hex digits for each MAC byte: 32 × 2 = 64.
constexpr std::size_t kTokenLength = 64;

// The first two are the statuses that send compute_token_mac to its fallback. The third is
// reported when a function cannot be bound.
constexpr NTSTATUS kStatusInvalidHandle = static_cast<NTSTATUS>(0xC0000008);
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS kStatusNotBound = static_cast<NTSTATUS>(0xC0000139);  // entry point not found

// crypt32 and bcrypt are only needed by this command, so they are bound on first use and
// only from System32 (start-up has already limited the search to it).
template <typename Function>
Function bind_system_function(const wchar_t* library, const char* name) {
  // The module is never freed, so the function pointers cached by the callers stay valid for the
  // life of the process.
  HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  FARPROC address = GetProcAddress(module, name);
  // A null address from GetProcAddress comes back as a null Function, and every caller checks for
  // it.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

using CryptUnprotectDataFunction = BOOL(WINAPI*)(DATA_BLOB*, LPWSTR*, DATA_BLOB*, PVOID,
                                                 CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB*);
using BCryptHashFunction = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, PUCHAR, ULONG,
                                             PUCHAR, ULONG);
using BCryptOpenAlgorithmProviderFunction = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR,
                                                              ULONG);
using BCryptCloseAlgorithmProviderFunction = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);

// The system allocates output's buffer, and it must be released with LocalFree, as derive_token
// does.
BOOL unprotect(DATA_BLOB* input, DATA_BLOB* entropy, DATA_BLOB* output) {
  // Bound once, on the first call. A failed binding stays null, so every later call fails as well.
  static const auto function =
      bind_system_function<CryptUnprotectDataFunction>(L"crypt32.dll", "CryptUnprotectData");
  if (function == nullptr) return FALSE;
  return function(input, nullptr, entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, output);
}

// The secret is the key, and the label is hashed without its terminator. mac must have room for
// kMacSize bytes.
NTSTATUS hash_with(BCRYPT_ALG_HANDLE algorithm, const BYTE* key, ULONG key_size, BYTE* mac) {
  static const auto function =
      bind_system_function<BCryptHashFunction>(L"bcrypt.dll", "BCryptHash");
  if (function == nullptr) return kStatusNotBound;
  return function(algorithm, const_cast<PUCHAR>(key), key_size,
                  reinterpret_cast<PUCHAR>(const_cast<char*>(mcp_token_label)),
                  sizeof(mcp_token_label) - 1, mac, kMacSize);
}

// HMAC-SHA256 of the token label keyed by the secret. Systems without the pseudo-handle (Wine
// among them) refuse it; the same MAC then comes from an opened HMAC provider.
NTSTATUS compute_token_mac(const BYTE* key, ULONG key_size, BYTE* mac) {
  NTSTATUS status = hash_with(BCRYPT_HMAC_SHA256_ALG_HANDLE, key, key_size, mac);
  // Any other status, success or failure, is final. Only the two statuses that mean the
  // pseudo-handle was not accepted lead to the fallback.
  if (status != kStatusInvalidHandle && status != kStatusInvalidParameter) return status;

  static const auto open_provider = bind_system_function<BCryptOpenAlgorithmProviderFunction>(
      L"bcrypt.dll", "BCryptOpenAlgorithmProvider");
  static const auto close_provider = bind_system_function<BCryptCloseAlgorithmProviderFunction>(
      L"bcrypt.dll", "BCryptCloseAlgorithmProvider");
  if (open_provider == nullptr || close_provider == nullptr) return kStatusNotBound;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  // BCRYPT_ALG_HANDLE_HMAC_FLAG turns the SHA-256 provider into an HMAC one, which gives the same
  // MAC as the pseudo-handle.
  status = open_provider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  // An NTSTATUS below zero is an error. Nothing was opened, so there is nothing to close.
  if (status < 0) return status;
  status = hash_with(algorithm, key, key_size, mac);
  // The provider is closed whatever the hash returned, and that hash status is the result.
  close_provider(algorithm, 0);
  return status;
}

// Reads the install secret and derives the token text (64 lowercase hex digits and a
// terminator). The plain secret and the MAC are wiped on every path.
bool derive_token(const wchar_t* home_dir, char* token) {
  wchar_t path[kSecretPathCapacity];
  if (!join_wide(path, kSecretPathCapacity, {home_dir, L"\\install-secret.dpapi"})) return false;

  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BYTE content[kSecretFileCapacity];
  DWORD size = 0;
  BOOL read = ReadFile(file, content, kSecretFileCapacity, &size, nullptr);
  CloseHandle(file);
  // One read of at most 4096 bytes: a full buffer means the file is too long.
  if (!read || size < 1 || size > kSecretFileCapacity - 1) return false;

  DATA_BLOB input{size, content};
  DATA_BLOB entropy{sizeof(install_secret_entropy) - 1,
                    reinterpret_cast<BYTE*>(const_cast<char*>(install_secret_entropy))};
  DATA_BLOB secret{0, nullptr};
  if (!unprotect(&input, &entropy, &secret)) return false;

  bool ready = false;
  BYTE mac[kMacSize];
  // A plain secret of any length other than 32 bytes is refused, and so is a negative status from
  // the MAC. Example: MAC byte 0x3f gives '3' from its high nibble and 'f' from its low one, at
  // token[2i] and token[2i+1].
  if (secret.cbData == 32 && compute_token_mac(secret.pbData, secret.cbData, mac) >= 0) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < kMacSize; ++i) {
      token[2 * i] = kHex[mac[i] >> 4];
      token[2 * i + 1] = kHex[mac[i] & 0x0f];
    }
    token[kTokenLength] = '\0';
    ready = true;
  }
  // Reached on success and on failure alike, once unprotect has succeeded, so neither the plain
  // secret nor the MAC outlives this function.
  SecureZeroMemory(secret.pbData, secret.cbData);
  LocalFree(secret.pbData);
  SecureZeroMemory(mac, sizeof(mac));
  return ready;
}

// Returns an inheritable copy of a standard handle; the handle list requires every entry to be
// inheritable. Returns nullptr when the launcher has no such handle or the copy fails, and the
// child then gets no handle for that stream.
HANDLE duplicate_std_handle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return duplicate;
}

// Starts the MCP child with the launcher's standard streams and the token pipe's read end
// as its only inherited handles, inside the job from its creation. Closes read_end always.
DWORD start_mcp_child(const LauncherFolders& folders, HANDLE job, HANDLE read_end) {
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = duplicate_std_handle(STD_INPUT_HANDLE);
  startup.StartupInfo.hStdOutput = duplicate_std_handle(STD_OUTPUT_HANDLE);
  startup.StartupInfo.hStdError = duplicate_std_handle(STD_ERROR_HANDLE);

  // At most three standard streams plus the read end, so four entries are always enough.
  HANDLE inherited[4];
  std::size_t inherited_count = 0;
  for (HANDLE h : {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput,
                   startup.StartupInfo.hStdError}) {
    if (h != nullptr) inherited[inherited_count++] = h;
  }
  inherited[inherited_count++] = read_end;

  bool started = false;
  PROCESS_INFORMATION process{};
  SIZE_T list_size = 0;
  // This first call only reports the size needed for two attributes, the handle list and the job
  // list. It fails by design, so its result goes unchecked.
  InitializeProcThreadAttributeList(nullptr, 2, 0, &list_size);
  auto* list = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(
      list_size != 0 ? HeapAlloc(GetProcessHeap(), 0, list_size) : nullptr);
  // Remembered so that DeleteProcThreadAttributeList runs only on a list that was initialised.
  bool initialised = list != nullptr && InitializeProcThreadAttributeList(list, 2, 0, &list_size);
  if (initialised &&
      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                inherited_count * sizeof(HANDLE), nullptr, nullptr) &&
      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof(HANDLE),
                                nullptr, nullptr)) {
    startup.lpAttributeList = list;
    wchar_t program_path[kPathCapacity];
    // Writable: CreateProcessW may change the line it is given.
    wchar_t line[kCommandLineCapacity];
    const wchar_t* const arguments[] = {L"mcp"};
    wchar_t handle_text[32];
    // The handle's numeric value is passed as decimal text; an inherited handle has the same value
    // in the child. The variable is set in the launcher's own environment, which the child
    // receives because no environment block is given.
    if (build_runtime_command_line(folders, L"python.exe", 1, arguments, program_path, line) &&
        format_decimal(handle_text, 32,
                       static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(read_end))) &&
        SetEnvironmentVariableW(L"TOVIK_SECRET_HANDLE", handle_text)) {
      // bInheritHandles must be TRUE for the handle list to apply, and only the listed handles are
      // passed on. The child's streams come from the duplicates, not from a console.
      started = CreateProcessW(program_path, line, nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                               folders.resources_dir, &startup.StartupInfo, &process) != FALSE;
    }
  }

  if (initialised) DeleteProcThreadAttributeList(list);
  if (list != nullptr) HeapFree(GetProcessHeap(), 0, list);
  // Closes the launcher's copies, read_end included, on every path; a started child holds its own
  // inherited copies.
  for (std::size_t i = 0; i < inherited_count; ++i) CloseHandle(inherited[i]);

  if (!started) {
    write_message(kStartMessage, sizeof(kStartMessage) - 1);
    return kExitFailure;
  }
  // Only the process handle is needed; wait_for_exit_code closes it.
  CloseHandle(process.hThread);
  return wait_for_exit_code(process.hProcess);
}

}  // namespace

// The order is required: the token before the pipe, the pipe filled and its write end closed
// before the child exists, and the job ready before the child starts.
DWORD run_mcp(const LauncherFolders& folders) {
  char token[kTokenLength + 1];
  if (!derive_token(folders.home_dir, token)) {
    write_message(kSecretMessage, sizeof(kSecretMessage) - 1);
    return kExitSecret;
  }

  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  bool handed_off = false;
  // With null security attributes both ends start non-inheritable, and only the read end is made
  // inheritable. The child therefore never holds the write end, and its reader reaches the end of
  // the pipe. A size of 0 asks for the default buffer, which must hold the 64 bytes, because
  // nothing reads them yet.
  if (CreatePipe(&read_end, &write_end, nullptr, 0)) {
    DWORD written = 0;
    // The && chain stops at the first failure, and handed_off is true only when all 64 characters
    // went in.
    handed_off = SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) &&
                 WriteFile(write_end, token, kTokenLength, &written, nullptr) &&
                 written == kTokenLength;
  }
  // Wiped on every path, whether the hand-off worked or not.
  SecureZeroMemory(token, sizeof(token));
  // Closed before the child exists, so its reader sees the 64 characters and then the end.
  if (write_end != nullptr) CloseHandle(write_end);

  // No job is made without a completed hand-off, so both failures print the same message and
  // return exit code 1.
  HANDLE job = handed_off ? create_kill_on_close_job() : nullptr;
  if (job == nullptr) {
    write_message(kStartMessage, sizeof(kStartMessage) - 1);
    if (read_end != nullptr) CloseHandle(read_end);
    return kExitFailure;
  }
  // Ownership of read_end passes here; start_mcp_child closes it whether or not the child starts.
  DWORD code = start_mcp_child(folders, job, read_end);
  // Ends whatever the MCP server left running.
  CloseHandle(job);
  return code;
}
