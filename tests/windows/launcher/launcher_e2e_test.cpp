// Tovik.exe end to end: a copy of the real program beside the runtime stub, started with a
// controlled environment and standard handles.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

const std::string kHomeMessage =
    "Tovik: TOVIK_HOME can only be %LOCALAPPDATA%\\Tovik in this build of Tovik\n";
const std::string kMcpArgumentsMessage = "Tovik: 'mcp' takes no arguments\n";
const std::string kSecretMessage =
    "Tovik: can't read Tovik's install secret. Open Tovik once, then try again.\n";
const std::string mcp_start_message = "Tovik: can't start Tovik's MCP server.\n";
const char* const entropy = "tovik-install-secret-v1";
const std::vector<std::uint8_t> token_label = {'t', 'o', 'v', 'i', 'k', '-', 'm', 'c', 'p',
                                               '-', 't', 'o', 'k', 'e', 'n', '-', 'v', '1'};

std::wstring runtime_line(const LauncherSandbox& box, const wchar_t* program) {
  return L"\"" + box.resources() + L"\\runtime\\" + program + L"\" -E -s -B \"" + box.resources() +
         L"\\app\\cli.py\"";
}

std::vector<std::uint8_t> secret_bytes(std::uint8_t seed, std::size_t size = 32) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(seed + i * 37));
  return out;
}

std::string expected_token_hex(const std::vector<std::uint8_t>& secret) {
  std::string token = to_hex(hmac_sha256(secret, token_label));
  return to_hex(std::vector<std::uint8_t>(token.begin(), token.end()));
}

// ---------------------------------------------------------------- dispatch

struct DispatchCase {
  const wchar_t* tail;
  DWORD code;
  const std::string* message;
};

// The first argument must be a command word whole, letter case included: a word that only
// begins with a command word, or only begins one, is no command.
TEST(LauncherDispatch, WordsCountsAndCaseDecide) {
  LauncherSandbox box(L"dispatch");
  // With a secret in place, a wrongly matched mcp would start the MCP server, not fail on it.
  ASSERT_TRUE(box.write_secret(secret_bytes(9), entropy));
  const DispatchCase cases[] = {
      {L" mcp extra", 64, &kMcpArgumentsMessage},
      {L" mcp \"\"", 64, &kMcpArgumentsMessage},
      {L" MCP", 2, nullptr},
      {L" Mcp", 2, nullptr},
      {L" mcP", 2, nullptr},
      {L" mcpx", 2, nullptr},
      {L" mcpx extra", 2, nullptr},
      {L" \"mcp \"", 2, nullptr},
      {L" mc", 2, nullptr},
      {L" m", 2, nullptr},
      {L" --background extra", 2, nullptr},
      {L" --BACKGROUND", 2, nullptr},
      {L" --Background", 2, nullptr},
      {L" --backgroundx", 2, nullptr},
      {L" --backgroun", 2, nullptr},
      {L" -background", 2, nullptr},
      {L" background", 2, nullptr},
      {L" Cli", 2, nullptr},
      {L" CLI", 2, nullptr},
      {L" clI", 2, nullptr},
      {L" clix", 2, nullptr},
      {L" clix extra", 2, nullptr},
      {L" \"cli \"", 2, nullptr},
      {L" cl", 2, nullptr},
      {L" c", 2, nullptr},
      {L" open", 2, nullptr},
      {L" \"\"", 2, nullptr},
      {L" \"\" extra", 2, nullptr},
      {L" nothing", 2, nullptr},
  };
  for (bool with_error : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(narrow(c.tail) + (with_error ? " with" : " without") + " standard error");
      DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
      StdHandles handles;
      handles.error = with_error;
      LaunchResult r = box.run(c.tail, {}, handles);
      EXPECT_EQ(r.exit_code, c.code);
      EXPECT_EQ(r.error_bytes, with_error && c.message ? *c.message : std::string());
      EXPECT_TRUE(box.runs().empty()) << "no child may start";
    }
  }
}

TEST(LauncherDispatch, ChildExitCodeBecomesTheLaunchers) {
  LauncherSandbox box(L"exit-codes");
  const std::pair<const wchar_t*, DWORD> cases[] = {
      {L"", 7}, {L" cli", 0}, {L" cli x", 255}, {L" cli", 0xC0000005}, {L"", 0}};
  for (const auto& [tail, code] : cases) {
    SCOPED_TRACE(narrow(tail) + " " + std::to_string(code));
    box.control("exit " + std::to_string(code));
    LaunchResult r = box.run(tail);
    EXPECT_EQ(r.exit_code, code);
    EXPECT_EQ(r.error_bytes, "");
  }
}

TEST(LauncherDispatch, MissingInterpreterEndsWithOneAndNoMessage) {
  LauncherSandbox box(L"missing-runtime");
  DeleteFileW((box.resources() + L"\\runtime\\pythonw.exe").c_str());
  DeleteFileW((box.resources() + L"\\runtime\\python.exe").c_str());
  for (const wchar_t* tail : {L"", L" cli", L" cli a b", L" --background"}) {
    LaunchResult r = box.run(tail);
    EXPECT_EQ(r.exit_code, 1u) << narrow(tail);
    EXPECT_EQ(r.error_bytes, "") << narrow(tail);
  }
}

// ---------------------------------------------------------------- home check

struct HomeCase {
  const char* name;
  EnvChanges changes;  // on top of LOCALAPPDATA = <sandbox>\lad
  bool accepted;
  std::wstring exported;  // when accepted
};

TEST(LauncherHome, AcceptsOnlyTheDefaultHomeUpToAsciiCase) {
  LauncherSandbox box(L"home");
  const std::wstring lad = box.local_app_data();
  const std::wstring home = box.default_home();
  std::wstring lower = home;
  for (auto& c : lower) c = (c >= L'A' && c <= L'Z') ? c + 32 : c;
  std::wstring slashes = home;
  for (auto& c : slashes) c = c == L'\\' ? L'/' : c;

  const HomeCase cases[] = {
      {"unset", {}, true, home},
      {"empty", {{L"TOVIK_HOME", L""}}, true, home},
      {"same", {{L"TOVIK_HOME", home}}, true, home},
      {"other ASCII case", {{L"TOVIK_HOME", lower}}, true, lower},
      {"trailing backslashes", {{L"TOVIK_HOME", home + L"\\\\\\"}}, true, home},
      {"forward slashes", {{L"TOVIK_HOME", slashes}}, true, home},
      {"relative", {{L"TOVIK_HOME", L"lad\\Tovik"}}, true, home},
      {"relative with dots", {{L"TOVIK_HOME", L".\\lad\\x\\..\\Tovik\\."}}, true, home},
      {"default given with dots", {{L"LOCALAPPDATA", lad + L"\\x\\..\\."}}, true, home},
      {"another folder", {{L"TOVIK_HOME", lad + L"\\Tovik2"}}, false, L""},
      {"parent folder", {{L"TOVIK_HOME", lad}}, false, L""},
      {"LOCALAPPDATA unset", {{L"LOCALAPPDATA", std::nullopt}}, false, L""},
      {"LOCALAPPDATA empty", {{L"LOCALAPPDATA", L""}}, false, L""},
      {"LOCALAPPDATA unset, TOVIK_HOME set",
       {{L"LOCALAPPDATA", std::nullopt}, {L"TOVIK_HOME", home}},
       false,
       L""},
      {"TOVIK_HOME of 520 characters",
       {{L"TOVIK_HOME", home + std::wstring(520, L'\\')}},
       false,
       L""},
      // Right at the buffer: 519 characters are read whole, 520 are not.
      {"TOVIK_HOME of exactly 519 characters",
       {{L"TOVIK_HOME", home + std::wstring(519 - home.size(), L'\\')}},
       true,
       home},
      {"TOVIK_HOME of exactly 520 characters",
       {{L"TOVIK_HOME", home + std::wstring(520 - home.size(), L'\\')}},
       false,
       L""},
      {"non-ASCII letter in other case",
       {{L"LOCALAPPDATA", lad + L"\\\u00c9mile"}, {L"TOVIK_HOME", lad + L"\\\u00e9mile\\Tovik"}},
       false,
       L""},
      {"non-ASCII letter kept, ASCII folded",
       {{L"LOCALAPPDATA", lad + L"\\\u00c9mile"}, {L"TOVIK_HOME", lad + L"\\\u00c9MILE\\tovik"}},
       true,
       lad + L"\\\u00c9MILE\\tovik"},
      // Each end of the folded range A to Z, and the characters just outside it, which differ
      // by the same 32 but are no letters.
      {"Z folded to z",
       {{L"LOCALAPPDATA", lad + L"\\Zed"}, {L"TOVIK_HOME", lad + L"\\zed\\tovik"}},
       true,
       lad + L"\\zed\\tovik"},
      {"z against Z",
       {{L"LOCALAPPDATA", lad + L"\\zed"}, {L"TOVIK_HOME", lad + L"\\ZED\\Tovik"}},
       true,
       lad + L"\\ZED\\Tovik"},
      {"A folded to a",
       {{L"LOCALAPPDATA", lad + L"\\Ann"}, {L"TOVIK_HOME", lad + L"\\ann\\tovik"}},
       true,
       lad + L"\\ann\\tovik"},
      {"a against A",
       {{L"LOCALAPPDATA", lad + L"\\ann"}, {L"TOVIK_HOME", lad + L"\\ANN\\Tovik"}},
       true,
       lad + L"\\ANN\\Tovik"},
      {"@ is no capital of `",
       {{L"LOCALAPPDATA", lad + L"\\x@"}, {L"TOVIK_HOME", lad + L"\\x`\\Tovik"}},
       false,
       L""},
      {"` is no small @",
       {{L"LOCALAPPDATA", lad + L"\\x`"}, {L"TOVIK_HOME", lad + L"\\x@\\Tovik"}},
       false,
       L""},
      {"[ is no capital of {",
       {{L"LOCALAPPDATA", lad + L"\\x["}, {L"TOVIK_HOME", lad + L"\\x{\\Tovik"}},
       false,
       L""},
      {"{ is no small [",
       {{L"LOCALAPPDATA", lad + L"\\x{"}, {L"TOVIK_HOME", lad + L"\\x[\\Tovik"}},
       false,
       L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
    LaunchResult r = box.run(L"", c.changes);
    auto runs = box.runs();
    if (c.accepted) {
      EXPECT_EQ(r.exit_code, 0u);
      EXPECT_EQ(r.error_bytes, "");
      // Not an ASSERT: the rows after this one still run.
      EXPECT_EQ(runs.size(), 1u);
      if (runs.size() == 1u) {
        EXPECT_EQ(runs[0].tovik_environment[L"TOVIK_HOME"], c.exported);
      }
    } else {
      EXPECT_EQ(r.exit_code, 78u);
      EXPECT_EQ(r.error_bytes, kHomeMessage);
      EXPECT_TRUE(runs.empty());
    }
  }
}

TEST(LauncherHome, CheckComesBeforeTheCommandLine) {
  LauncherSandbox box(L"home-first");
  EnvChanges wrong = {{L"TOVIK_HOME", box.folder()}};
  for (const wchar_t* tail : {L" mcp extra", L" nothing", L" cli"}) {
    LaunchResult r = box.run(tail, wrong);
    EXPECT_EQ(r.exit_code, 78u) << narrow(tail);
    EXPECT_EQ(r.error_bytes, kHomeMessage);
  }
  StdHandles none{false, false, false};
  LaunchResult r = box.run(L"", wrong, none);
  EXPECT_EQ(r.exit_code, 78u);
  EXPECT_TRUE(box.runs().empty());
}

TEST(LauncherHome, LocalAppDataLengthLimit) {
  LauncherSandbox box(L"home-long");
  // A full path of 513 characters: "C:\" and folders of 99 characters.
  std::wstring base = L"C:\\";
  while (base.size() < 513) {
    std::wstring part(std::min<std::size_t>(99, 513 - base.size()), L'p');
    if (base.size() + part.size() < 513) part += L'\\';
    base += part;
  }
  ASSERT_EQ(base.size(), 513u);
  ASSERT_NE(base.back(), L'\\');
  LaunchResult ok = box.run(L"", {{L"LOCALAPPDATA", base}});
  EXPECT_EQ(ok.exit_code, 0u);
  auto runs = box.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].tovik_environment[L"TOVIK_HOME"], base + L"\\Tovik");
  EXPECT_EQ(runs[0].tovik_environment[L"TOVIK_HOME"].size(), 519u);

  LaunchResult refused = box.run(L"", {{L"LOCALAPPDATA", base + L"q"}});
  EXPECT_EQ(refused.exit_code, 78u);
  EXPECT_EQ(refused.error_bytes, kHomeMessage);
  EXPECT_EQ(box.runs().size(), 1u);
}

// ---------------------------------------------------------------- children

// A variable that is set but empty is still set: it is removed like one with a value, while
// an empty variable of another name reaches the child empty.
TEST(LauncherChildren, EnvironmentIsCleanedForEveryCommand) {
  LauncherSandbox box(L"environment");
  ASSERT_TRUE(box.write_secret(secret_bytes(1), entropy));
  struct Case {
    const char* name;
    EnvChanges inherited;
    std::wstring other;  // TOVIK_OTHER as the child must see it
  };
  const Case cases[] = {
      {"with values",
       {{L"TOVIK_DEV_BUILD", L"1"},
        {L"TOVIK_SECRET_HANDLE", L"77"},
        {L"TOVIK_CHANNEL", L"stable"},
        {L"TOVIK_OTHER", L"kept"}},
       L"kept"},
      {"empty",
       {{L"TOVIK_DEV_BUILD", L""},
        {L"TOVIK_SECRET_HANDLE", L""},
        {L"TOVIK_CHANNEL", L""},
        {L"TOVIK_OTHER", L""}},
       L""},
  };
  for (const Case& c : cases) {
    for (const wchar_t* tail : {L"", L" cli", L" --background", L" mcp"}) {
      SCOPED_TRACE(c.name + narrow(tail));
      DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
      LaunchResult r = box.run(tail, c.inherited);
      EXPECT_EQ(r.exit_code, 0u);
      auto runs = box.runs();
      ASSERT_EQ(runs.size(), 1u);
      auto env = runs[0].tovik_environment;
      EXPECT_EQ(env[L"TOVIK_HOME"], box.default_home());
      EXPECT_EQ(env[L"TOVIK_CHANNEL"], L"beta");
      ASSERT_EQ(env.count(L"TOVIK_OTHER"), 1u);
      EXPECT_EQ(env[L"TOVIK_OTHER"], c.other);
      EXPECT_EQ(env.count(L"TOVIK_DEV_BUILD"), 0u);
      bool is_mcp = std::wstring(tail) == L" mcp";
      EXPECT_EQ(runs[0].tovik_entries.size(), is_mcp ? 4u : 3u);
      if (is_mcp) {
        EXPECT_NE(env[L"TOVIK_SECRET_HANDLE"], L"77");
        EXPECT_NE(env[L"TOVIK_SECRET_HANDLE"], L"");
        EXPECT_TRUE(runs[0].secret_hex.has_value());
      } else {
        EXPECT_EQ(env.count(L"TOVIK_SECRET_HANDLE"), 0u);
      }
    }
  }
}

// A block built by hand may hold one name in several letter cases, or twice. The platform
// reads whichever comes first and one removal takes away one entry, so a single removal
// would leave another spelling for the core to read.
TEST(LauncherChildren, EverySpellingOfACleanedNameIsReplaced) {
  LauncherSandbox box(L"spellings");
  const std::vector<std::uint8_t> secret = secret_bytes(2);
  ASSERT_TRUE(box.write_secret(secret, entropy));
  const std::wstring home = box.default_home();
  const std::vector<std::wstring> inherited = {
      L"TOVIK_DEV_BUILD=1",
      L"tovik_dev_build=1",
      L"Tovik_Dev_Build=1",
      // Set but empty: still one more spelling to remove.
      L"tovik_Dev_build=",
      L"TOVIK_SECRET_HANDLE=77",
      L"tovik_secret_handle=78",
      L"Tovik_Secret_Handle=",
      L"TOVIK_CHANNEL=stable",
      L"tovik_channel=stable",
      L"TOVIK_CHANNEL=stable",
      L"Tovik_Channel=",
      // Both name the default home; the launcher's own spelling and value replace them.
      L"tovik_home=" + home + L"\\",
      L"TOVIK_HOME=" + home + L"\\\\",
      L"TOVIK_OTHER=kept",
  };
  const std::vector<std::wstring> expected = {L"TOVIK_CHANNEL=beta", L"TOVIK_HOME=" + home,
                                              L"TOVIK_OTHER=kept"};
  for (const wchar_t* tail : {L"", L" cli", L" --background", L" mcp"}) {
    SCOPED_TRACE(narrow(tail));
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
    const bool is_mcp = std::wstring(tail) == L" mcp";
    LaunchResult r = box.run_with_entries(tail, inherited);
    EXPECT_EQ(r.exit_code, 0u);
    // The stub writes to its standard error only when it sees a secret handle.
    EXPECT_EQ(r.error_bytes, is_mcp ? "stub-err\n" : "");
    auto runs = box.runs();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::wstring> seen = runs[0].tovik_entries;
    if (is_mcp) {
      // The launcher's own handle, which reads as the token.
      auto handle = std::find_if(seen.begin(), seen.end(), [](const std::wstring& e) {
        return e.rfind(L"TOVIK_SECRET_HANDLE=", 0) == 0;
      });
      ASSERT_NE(handle, seen.end());
      EXPECT_NE(*handle, L"TOVIK_SECRET_HANDLE=77");
      EXPECT_NE(*handle, L"TOVIK_SECRET_HANDLE=78");
      EXPECT_EQ(runs[0].secret_hex, expected_token_hex(secret));
      seen.erase(handle);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
  }
}

// The clean-up removes a bounded number of copies of one name; a block that holds more is
// refused rather than passed on with a copy left.
TEST(LauncherChildren, MoreCopiesThanTheCleanUpRemovesAreRefused) {
  LauncherSandbox box(L"copies");
  struct Case {
    const wchar_t* entry;
    std::size_t copies;
    DWORD code;
    std::string message;
  };
  const Case cases[] = {
      {L"TOVIK_DEV_BUILD=1", 1024, 0, ""},
      {L"TOVIK_DEV_BUILD=1", 1025, 78, kHomeMessage},
      {L"tovik_channel=stable", 1025, 78, kHomeMessage},
      {L"TOVIK_SECRET_HANDLE=77", 1024, 0, ""},
      {L"TOVIK_SECRET_HANDLE=77", 1025, 1, ""},
      // Empty copies count as copies.
      {L"TOVIK_DEV_BUILD=", 1024, 0, ""},
      {L"TOVIK_DEV_BUILD=", 1025, 78, kHomeMessage},
      {L"TOVIK_SECRET_HANDLE=", 1025, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.entry) + " " + std::to_string(c.copies));
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
    LaunchResult r = box.run_with_entries(L"", std::vector<std::wstring>(c.copies, c.entry));
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.error_bytes, c.message);
    auto runs = box.runs();
    if (c.code != 0) {
      EXPECT_TRUE(runs.empty());
      continue;
    }
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::wstring> seen = runs[0].tovik_entries;
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"TOVIK_CHANNEL=beta",
                                               L"TOVIK_HOME=" + box.default_home()}));
  }
}

TEST(LauncherChildren, OpenAndBackgroundCommandLines) {
  LauncherSandbox box(L"lines");
  struct Case {
    const wchar_t* tail;
    std::wstring line;
  };
  const Case cases[] = {
      {L"", runtime_line(box, L"pythonw.exe") + L" \"open\""},
      {L" --background", runtime_line(box, L"pythonw.exe") + L" \"service\" \"run\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.tail));
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
    LaunchResult r = box.run(c.tail);
    EXPECT_EQ(r.exit_code, 0u);
    auto runs = box.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].command_line, c.line);
    EXPECT_EQ(runs[0].current_folder, box.resources());
    // The launcher passes no standard handle to these children. Wine still hands a child
    // its parent's standard handles whatever the flags, so that part is not checked here.
  }
}

// A file that a test hands down to the launcher, inheritable, as any program that starts the
// launcher may. The launcher holds it; a child of the launcher never does.
const wchar_t kHeldFileName[] = L"held-by-the-launcher.txt";

HANDLE open_held_file(const LauncherSandbox& box) {
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  return CreateFileW((box.folder() + L"\\" + kHeldFileName).c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Fails the test for each handle of the stub's that names the held file.
void expect_no_held_file(const StubRun& run) {
  for (const StubHandle& h : run.handles) {
    EXPECT_EQ(h.path.find(kHeldFileName), std::wstring::npos)
        << "the child holds the launcher's file at " << h.value;
  }
}

// The children of open, cli and --background inherit nothing of the launcher's: what it holds
// inheritable, here the held file, stays with it. Wine copies an inherited handle to the same
// value in the child and keeps its inherit flag, while the handles that the program and the
// platform open for it lack the flag, so the inheritable handles the stub holds at its start
// are the inherited ones. Two of them are Wine's doing, whatever the launcher asks: it hands a
// child its parent's standard handles, so the launcher's own streams may be among them; and a
// console child that gets a console of its own (cli, which finds none to attach to here) has
// that console's handles in its standard slots.
TEST(LauncherChildren, OpenCliAndBackgroundInheritNoHandle) {
  LauncherSandbox box(L"children-inherit");
  box.control("list-handles 1\n");
  HANDLE held = open_held_file(box);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const wchar_t* const launcher_streams[] = {L"\\stdin.txt", L"\\stdout.txt", L"\\stderr.txt"};
  const std::pair<const char*, const wchar_t*> commands[] = {
      {"open", L""}, {"cli", L" cli status"}, {"--background", L" --background"}};
  for (const auto& [command, tail] : commands) {
    for (bool with_streams : {true, false}) {
      SCOPED_TRACE(std::string(command) + (with_streams ? " with" : " without") +
                   " standard streams");
      DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
      LaunchResult r =
          box.run_holding(tail, held, StdHandles{with_streams, with_streams, with_streams});
      EXPECT_EQ(r.exit_code, 0u);
      auto runs = box.runs();
      ASSERT_EQ(runs.size(), 1u);
      const StubRun& run = runs[0];
      ASSERT_FALSE(run.handles.empty()) << "the stub listed no handles";
      expect_no_held_file(run);
      std::vector<std::string> unexpected;
      for (const StubHandle& h : run.handles) {
        if (!h.inheritable) continue;
        const bool standard = std::any_of(run.std_values.begin(), run.std_values.end(),
                                          [&](const auto& slot) { return slot.second == h.value; });
        const bool launcher_stream =
            std::any_of(std::begin(launcher_streams), std::end(launcher_streams),
                        [&](const wchar_t* name) { return h.path.ends_with(name); });
        if (!standard && !launcher_stream) {
          unexpected.push_back(std::to_string(h.value) + " " + h.kind + " " + narrow(h.path));
        }
      }
      EXPECT_EQ(unexpected, std::vector<std::string>{}) << "inherited by the child";
    }
  }
  CloseHandle(held);
}

TEST(LauncherChildren, CliPassesEveryArgumentQuoted) {
  LauncherSandbox box(L"cli");
  struct Case {
    const wchar_t* tail;  // the launcher's own command line after its program
    std::wstring quoted;  // what follows the script in the child's line
    std::vector<std::wstring> arguments;
  };
  const Case cases[] = {
      {L" cli", L"", {}},
      {L" cli status", L" \"status\"", {L"status"}},
      {L" cli \"two words\" \"\" x", L" \"two words\" \"\" \"x\"", {L"two words", L"", L"x"}},
      {L" cli say\\\"hi\\\"", L" \"say\\\"hi\\\"\"", {L"say\"hi\""}},
      {L" cli C:\\path\\to\\", L" \"C:\\path\\to\\\\\"", {L"C:\\path\\to\\"}},
      {L" cli \"end\\\\\\\\\"", L" \"end\\\\\\\\\"", {L"end\\\\"}},
      {L" cli a\\\\\\\"b", L" \"a\\\\\\\"b\"", {L"a\\\"b"}},
      {L" cli mcp --background", L" \"mcp\" \"--background\"", {L"mcp", L"--background"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.tail));
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
    box.control("exit 4");
    LaunchResult r = box.run(c.tail);
    EXPECT_EQ(r.exit_code, 4u);
    auto runs = box.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].command_line, runtime_line(box, L"python.exe") + c.quoted);
    std::vector<std::wstring> expected = {box.resources() + L"\\runtime\\python.exe", L"-E", L"-s",
                                          L"-B", box.resources() + L"\\app\\cli.py"};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(runs[0].arguments, expected);
    EXPECT_EQ(runs[0].current_folder, box.resources());
  }
}

TEST(LauncherChildren, CommandLineBoundIs32766Characters) {
  LauncherSandbox box(L"bound");
  std::size_t fixed = runtime_line(box, L"python.exe").size() + 3;  // blank and two quotes
  struct Case {
    std::size_t line_length;
    bool starts;
  };
  for (const Case& c : {Case{32766, true}, Case{32767, false}, Case{32768, false}}) {
    SCOPED_TRACE(c.line_length);
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
    std::wstring argument(c.line_length - fixed, L'a');
    LaunchResult r = box.run(L" cli " + argument);
    auto runs = box.runs();
    if (c.starts) {
      EXPECT_EQ(r.exit_code, 0u);
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].command_line.size(), c.line_length);
      ASSERT_EQ(runs[0].arguments.size(), 6u);
      EXPECT_EQ(runs[0].arguments[5], argument);
    } else {
      EXPECT_EQ(r.exit_code, 1u);
      EXPECT_EQ(r.error_bytes, "");
      EXPECT_TRUE(runs.empty());
    }
  }
  // Far past the bound (the line is cut): many short arguments, each quoted by the launcher.
  DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
  std::wstring tail = L" cli";
  for (int i = 0; i < 12000; ++i) tail += L" a";
  LaunchResult r = box.run(tail);
  EXPECT_EQ(r.exit_code, 1u);
  EXPECT_TRUE(box.runs().empty());
}

// ---------------------------------------------------------------- mcp

TEST(LauncherMcp, HandsTheTokenAndTheStandardStreams) {
  LauncherSandbox box(L"mcp");
  // Each token below holds every hexadecimal digit, 0 and 9, a and f included, so a digit
  // written one off at either end of its range cannot go unseen.
  for (std::uint8_t seed : {std::uint8_t{1}, std::uint8_t{200}}) {
    SCOPED_TRACE(seed);
    std::vector<std::uint8_t> secret = secret_bytes(seed);
    const std::string token = to_hex(hmac_sha256(secret, token_label));
    ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    for (char digit : std::string("0123456789abcdef")) {
      ASSERT_NE(token.find(digit), std::string::npos) << "pick a seed whose token has " << digit;
    }
    ASSERT_TRUE(box.write_secret(secret, entropy));
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
    box.control("exit 9");
    LaunchResult r = box.run(L" mcp");
    EXPECT_EQ(r.exit_code, 9u);
    auto runs = box.runs();
    ASSERT_EQ(runs.size(), 1u);
    const StubRun& run = runs[0];
    EXPECT_EQ(run.command_line, runtime_line(box, L"python.exe") + L" \"mcp\"");
    EXPECT_EQ(run.current_folder, box.resources());
    // Exactly 64 lowercase hex characters, then end of file.
    ASSERT_TRUE(run.secret_hex.has_value());
    EXPECT_EQ(*run.secret_hex, expected_token_hex(secret));
    EXPECT_EQ(run.secret_end, "109");  // ERROR_BROKEN_PIPE: the writer is gone
    // The launcher's own streams reach the child unchanged.
    EXPECT_EQ(run.stdin_data, "hello-stdin");
    EXPECT_EQ(r.output_bytes, "stub-out\n");
    EXPECT_EQ(r.error_bytes, "stub-err\n");
  }
}

TEST(LauncherMcp, OnlyTheStandardHandlesItHasArePassed) {
  LauncherSandbox box(L"mcp-handles");
  std::vector<std::uint8_t> secret = secret_bytes(3);
  ASSERT_TRUE(box.write_secret(secret, entropy));
  const StdHandles cases[] = {{false, true, true}, {false, false, false}, {true, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.input) + std::to_string(c.output) + std::to_string(c.error));
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
    LaunchResult r = box.run(L" mcp", {}, c);
    EXPECT_EQ(r.exit_code, 0u);
    auto runs = box.runs();
    ASSERT_EQ(runs.size(), 1u);
    // A handle the launcher has is the launcher's file; one it lacks is not passed on (Wine
    // puts a console handle of its own in that place, so only "not our file" is checked).
    EXPECT_EQ(runs[0].std_handles["in"] == "disk", c.input);
    EXPECT_EQ(runs[0].std_handles["out"] == "disk", c.output);
    EXPECT_EQ(runs[0].std_handles["err"] == "disk", c.error);
    EXPECT_EQ(runs[0].stdin_data.has_value(), c.input);
    EXPECT_EQ(r.output_bytes, c.output ? "stub-out\n" : "");
    EXPECT_EQ(r.error_bytes, c.error ? "stub-err\n" : "");
    EXPECT_EQ(runs[0].secret_hex, expected_token_hex(secret));
  }
}

TEST(LauncherMcp, SecretFailures) {
  LauncherSandbox box(L"mcp-secret");
  struct Case {
    const char* name;
    std::function<bool()> prepare;
  };
  const Case cases[] = {
      {"missing", [&] { return DeleteFileW(box.secret_file().c_str()) || true; }},
      {"empty",
       [&] {
         write_bytes(box.secret_file(), "");
         return true;
       }},
      {"other entropy",
       [&] { return box.write_secret(secret_bytes(4), "tovik-install-secret-v2"); }},
      {"no entropy", [&] { return box.write_secret(secret_bytes(4), ""); }},
      {"31 bytes", [&] { return box.write_secret(secret_bytes(4, 31), entropy); }},
      {"33 bytes", [&] { return box.write_secret(secret_bytes(4, 33), entropy); }},
      {"damaged",
       [&] {
         if (!box.write_secret(secret_bytes(4), entropy)) return false;
         std::string blob = read_bytes(box.secret_file());
         blob[blob.size() - 5] ^= 0x40;
         write_bytes(box.secret_file(), blob);
         return true;
       }},
      // A valid blob of 4096 bytes: refused for its size alone.
      {"valid blob of 4096 bytes",
       [&] {
         if (!box.write_secret(secret_bytes(4), entropy)) return false;
         std::size_t base = read_bytes(box.secret_file()).size();
         if (!box.write_secret(secret_bytes(4), entropy, static_cast<int>((4096 - base) / 2))) {
           return false;
         }
         return read_bytes(box.secret_file()).size() == 4096;
       }},
      {"5000 bytes",
       [&] {
         write_bytes(box.secret_file(), std::string(5000, 'x'));
         return true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.prepare());
    for (bool with_error : {true, false}) {
      StdHandles handles;
      handles.error = with_error;
      LaunchResult r = box.run(L" mcp", {}, handles);
      EXPECT_EQ(r.exit_code, 75u);
      EXPECT_EQ(r.error_bytes, with_error ? kSecretMessage : std::string());
    }
    EXPECT_TRUE(box.runs().empty());
  }
}

TEST(LauncherMcp, SecretFilesUpTo4095BytesAreRead) {
  LauncherSandbox box(L"mcp-sizes");
  std::vector<std::uint8_t> secret = secret_bytes(5);
  ASSERT_TRUE(box.write_secret(secret, entropy));
  std::size_t base = read_bytes(box.secret_file()).size();
  // Blobs written here always have an even length: the largest has 4094 bytes.
  ASSERT_TRUE(box.write_secret(secret, entropy, static_cast<int>((4094 - base) / 2)));
  ASSERT_EQ(read_bytes(box.secret_file()).size(), 4094u);
  LaunchResult r = box.run(L" mcp");
  EXPECT_EQ(r.exit_code, 0u);
  auto runs = box.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].secret_hex, expected_token_hex(secret));

  // One more byte after the blob makes 4095: still read in full.
  write_bytes(box.secret_file(), read_bytes(box.secret_file()) + std::string(1, '\0'));
  ASSERT_EQ(read_bytes(box.secret_file()).size(), 4095u);
  DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
  LaunchResult r4095 = box.run(L" mcp");
  EXPECT_EQ(r4095.exit_code, 0u) << r4095.error_bytes;
  runs = box.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].secret_hex, expected_token_hex(secret));
}

TEST(LauncherMcp, MissingInterpreterIsAStartFailure) {
  LauncherSandbox box(L"mcp-no-runtime");
  ASSERT_TRUE(box.write_secret(secret_bytes(8), entropy));
  DeleteFileW((box.resources() + L"\\runtime\\python.exe").c_str());
  for (bool with_error : {true, false}) {
    SCOPED_TRACE(with_error ? "with standard error" : "without standard error");
    StdHandles handles;
    handles.error = with_error;
    LaunchResult r = box.run(L" mcp", {}, handles);
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_EQ(r.error_bytes, with_error ? mcp_start_message : std::string());
  }
  EXPECT_TRUE(box.runs().empty());
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> utf16_of(const std::string& ascii) {
  std::vector<std::uint8_t> out;
  for (char c : ascii) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

// While the MCP server runs, the launcher only waits for it: the plain secret, the MAC and the
// token text must be gone from its memory by then. The stub, started as the MCP child, reads
// the launcher's committed memory and counts each pattern there. It takes the patterns from
// its control file, which the launcher never reads, so the search itself puts no copy of them
// into the launcher. Only whole patterns count: Wine's own HMAC leaves the key's last 16
// bytes in a freed block of its heap, which is not the launcher's to wipe.
TEST(LauncherMcp, NoCopyOfTheSecretTheMacOrTheTokenWhileTheServerRuns) {
  LauncherSandbox box(L"mcp-memory");
  for (std::uint8_t seed : {std::uint8_t{11}, std::uint8_t{140}}) {
    SCOPED_TRACE(seed);
    const std::vector<std::uint8_t> secret = secret_bytes(seed);
    ASSERT_TRUE(box.write_secret(secret, entropy));
    const std::vector<std::uint8_t> mac = hmac_sha256(secret, token_label);
    const std::string token = to_hex(mac);
    const std::pair<const char*, std::vector<std::uint8_t>> patterns[] = {
        {"secret", secret},
        {"mac", mac},
        {"token", bytes_of(token)},
        {"token-utf16", utf16_of(token)},
        // Found, or the search does not work: the label lies in the program's image, the
        // exported home in the environment block among the launcher's private memory.
        {"label", token_label},
        {"home", utf16_of(narrow(L"TOVIK_HOME=" + box.default_home()))},
    };
    std::string control = "scan-parent";
    for (const auto& [name, pattern] : patterns)
      control += std::string(" ") + name + ":" + to_hex(pattern);
    box.control(control + "\nexit 5\n");
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());

    LaunchResult r = box.run(L" mcp");
    EXPECT_EQ(r.exit_code, 5u);
    auto runs = box.runs();
    ASSERT_EQ(runs.size(), 1u);
    const StubRun& run = runs[0];
    EXPECT_EQ(run.secret_hex, expected_token_hex(secret));
    ASSERT_EQ(run.scanned_process, r.pid) << "the stub searched another process";
    EXPECT_GT(run.scanned_bytes, 1u << 20);
    auto found = run.found;
    std::string where;
    for (const std::string& hit : run.found_at) where += "\n  " + hit;
    EXPECT_GE(found["label"], 1u);
    EXPECT_GE(found["home"], 1u);
    EXPECT_EQ(found["secret"], 0u) << "the plain secret outlived its wipe" << where;
    EXPECT_EQ(found["mac"], 0u) << "the MAC outlived its wipe" << where;
    EXPECT_EQ(found["token"], 0u) << "the token text outlived its wipe" << where;
    EXPECT_EQ(found["token-utf16"], 0u) << "the token lies in the launcher as wide text" << where;
  }
}

// The child inherits the duplicates of the launcher's standard streams and the token pipe's
// read end, and nothing else, whatever else the launcher holds that is inheritable: its own
// standard handles, and here a file the test hands down to it as any program that starts the
// launcher may. Wine copies an inherited handle to the same value in the child and keeps its
// inherit flag, so the inheritable handles the stub holds at its start are the inherited ones.
TEST(LauncherMcp, ChildInheritsOnlyItsStreamsAndTheTokenPipe) {
  LauncherSandbox box(L"mcp-inherit");
  ASSERT_TRUE(box.write_secret(secret_bytes(12), entropy));
  box.control("list-handles 1\n");
  HANDLE marker = open_held_file(box);
  ASSERT_NE(marker, INVALID_HANDLE_VALUE);

  const StdHandles cases[] = {{true, true, true}, {false, true, true}, {false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.input) + std::to_string(c.output) + std::to_string(c.error));
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
    LaunchResult r = box.run_holding(L" mcp", marker, c);
    EXPECT_EQ(r.exit_code, 0u);
    auto runs = box.runs();
    ASSERT_EQ(runs.size(), 1u);
    const StubRun& run = runs[0];
    ASSERT_FALSE(run.handles.empty()) << "the stub listed no handles";
    ASSERT_TRUE(run.tovik_environment.count(L"TOVIK_SECRET_HANDLE"));

    // The child's standard handles and the read end. Where the launcher has no stream, Wine
    // fills the child's slot with a console handle of its own, inheritable too.
    std::vector<std::uintptr_t> expected;
    const std::pair<bool, const char*> streams[] = {
        {c.input, "in"}, {c.output, "out"}, {c.error, "err"}};
    for (const auto& [has, which] : streams) {
      expected.push_back(run.std_values.at(which));
      EXPECT_EQ(run.std_handles.at(which), has ? "disk" : "char") << which;
    }
    expected.push_back(static_cast<std::uintptr_t>(
        std::stoull(narrow(run.tovik_environment.at(L"TOVIK_SECRET_HANDLE")))));
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    expect_no_held_file(run);
    std::vector<std::uintptr_t> inherited;
    for (const StubHandle& h : run.handles) {
      if (h.inheritable) inherited.push_back(h.value);
    }
    std::sort(inherited.begin(), inherited.end());
    EXPECT_EQ(inherited, expected);
    EXPECT_EQ(run.in_job_first, true) << "the MCP server runs in its job from its start";
  }
  CloseHandle(marker);
}

// ---------------------------------------------------------------- console

// CTest starts this program without a console, so the launcher finds none to attach to. Under
// Wine a console program started with CREATE_NO_WINDOW gets a console of its own that has no
// window; started without that flag by a program that has no console, it gets none at all.
// (launcher_console_test starts the launcher from a program that has a console.)
TEST(LauncherConsole, CliStartedWithoutAConsoleGivesTheChildNoWindow) {
  DWORD own_console[4];
  ASSERT_EQ(GetConsoleProcessList(own_console, 4), 0u)
      << "this program has a console (started from a terminal?); run it as CTest does, "
         "without one";
  LauncherSandbox box(L"cli-no-console");
  box.control("exit 6");
  LaunchResult r = box.run(L" cli status");
  EXPECT_EQ(r.exit_code, 6u);
  auto runs = box.runs();
  ASSERT_EQ(runs.size(), 1u);
  const StubRun& run = runs[0];
  ASSERT_TRUE(run.pid.has_value());
  EXPECT_TRUE(run.has_console) << "the child was started without CREATE_NO_WINDOW";
  EXPECT_EQ(run.console_processes, std::vector<DWORD>{*run.pid}) << "the console is not its own";
  EXPECT_EQ(run.console_window, 0u) << "the child's console has a window";
}

// ---------------------------------------------------------------- jobs

TEST(LauncherJobs, KillingTheLauncherEndsItsJobButNotOpenChildren) {
  struct Case {
    const wchar_t* tail;
    bool ends_with_launcher;
  };
  const Case cases[] = {{L" --background", true}, {L" mcp", true}, {L"", false}, {L" cli", false}};
  int sandbox = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.tail));
    // A folder of each case's own: the programs of the case before may still be going.
    LauncherSandbox box(L"job-" + std::to_wstring(++sandbox));
    ASSERT_TRUE(box.write_secret(secret_bytes(6), entropy));
    box.control("grandchild 1\nsleep 120000\n");
    HANDLE launcher = box.start(c.tail);
    ASSERT_NE(launcher, nullptr);
    ASSERT_TRUE(wait_for_ready_runs(box, 1, 20000));
    StubRun run = box.runs()[0];
    ASSERT_TRUE(run.grandchild.has_value());
    ASSERT_TRUE(process_alive(*run.grandchild));
    TerminateProcess(launcher, 1);
    WaitForSingleObject(launcher, 5000);
    CloseHandle(launcher);
    if (c.ends_with_launcher) {
      EXPECT_TRUE(wait_process_gone(*run.grandchild, 10000));
      EXPECT_TRUE(wait_process_gone(*run.pid, 10000));
    } else {
      Sleep(1000);
      EXPECT_TRUE(process_alive(*run.grandchild));
      EXPECT_TRUE(process_alive(*run.pid));
    }
    kill_process(*run.grandchild);
    kill_process(*run.pid);
    wait_process_gone(*run.grandchild, 5000);
    wait_process_gone(*run.pid, 5000);
  }
}

// ---------------------------------------------------------------- supervisor

// Both cases run at once, so the test waits for the 30 s pause only once.
TEST(LauncherSupervisor, RestartsNoSoonerThan30SecondsFromTheLastStart) {
  LauncherSandbox quick(L"supervisor-quick");
  LauncherSandbox slow(L"supervisor-slow");
  quick.control("exit 3 0\n");                // fails at once, then succeeds
  slow.control("exit 3 0\nsleep 31000 0\n");  // fails after a long run, then succeeds
  LaunchResult quick_result, slow_result;
  std::thread other([&] { slow_result = slow.run(L" --background", {}, {}, 90000); });
  quick_result = quick.run(L" --background", {}, {}, 90000);
  other.join();

  EXPECT_EQ(quick_result.exit_code, 0u);
  auto quick_runs = quick.runs();
  ASSERT_EQ(quick_runs.size(), 2u);
  std::uint64_t gap = quick_runs[1].start_tick - quick_runs[0].start_tick;
  // Counted by the launcher from its own start calls; the stub sees each start a little later.
  EXPECT_GE(gap, 29500u);
  EXPECT_LT(gap, 35000u);

  EXPECT_EQ(slow_result.exit_code, 0u);
  auto slow_runs = slow.runs();
  ASSERT_EQ(slow_runs.size(), 2u);
  ASSERT_TRUE(slow_runs[0].end_tick.has_value());
  EXPECT_LT(slow_runs[1].start_tick - *slow_runs[0].end_tick, 3000u);
  for (const auto& run : slow_runs) {
    EXPECT_EQ(run.command_line, runtime_line(slow, L"pythonw.exe") + L" \"service\" \"run\"");
  }
}

// ---------------------------------------------------------------- clean-up

// Every test ends what it started, whatever happens in it (test_support.h). The tests below
// show it on this very program: each starts a second copy of it that runs only tests that are
// disabled in an ordinary run, and looks at what that inner run left behind. The inner tests
// start Tovik.exe mcp and Tovik.exe cli, each with a runtime stub that starts a grandchild and
// sleeps, and write the ids of those six processes to the file that the variable below names.

const wchar_t kCleanupRecord[] = L"LAUNCHER_CLEANUP_RECORD";

std::wstring cleanup_record_path() {
  wchar_t path[1024];
  DWORD n = GetEnvironmentVariableW(kCleanupRecord, path, 1024);
  return n > 0 && n < 1024 ? std::wstring(path, n) : std::wstring();
}

void append_line(const std::wstring& path, const std::string& line) {
  write_bytes(path, read_bytes(path) + line + "\n");
}

// The inner part of the tests below: starts the six processes and records their ids.
void start_mcp_and_cli_and_record(const std::wstring& record, std::vector<HANDLE>& launchers) {
  LauncherSandbox mcp_box(L"cleanup-mcp");
  LauncherSandbox cli_box(L"cleanup-cli");
  ASSERT_TRUE(mcp_box.write_secret(secret_bytes(13), entropy));
  for (const LauncherSandbox* box : {&mcp_box, &cli_box}) {
    box->control("grandchild 1\nsleep 600000\n");
  }
  launchers.push_back(mcp_box.start(L" mcp"));
  launchers.push_back(cli_box.start(L" cli"));
  ASSERT_NE(launchers[0], nullptr);
  ASSERT_NE(launchers[1], nullptr);
  std::string ids;
  for (std::size_t i = 0; i < 2; ++i) {
    const LauncherSandbox& box = i == 0 ? mcp_box : cli_box;
    ASSERT_TRUE(wait_for_ready_runs(box, 1, 20000));
    StubRun run = box.runs()[0];
    ASSERT_TRUE(run.grandchild.has_value());
    ids += " " + std::to_string(GetProcessId(launchers[i])) + " " + std::to_string(*run.pid) + " " +
           std::to_string(*run.grandchild);
  }
  append_line(record, "started" + ids);
}

TEST(LauncherCleanup, DISABLED_InnerFailsWhileTheMcpServerRuns) {
  const std::wstring record = cleanup_record_path();
  ASSERT_FALSE(record.empty()) << "run by LauncherCleanup.AFailedTestLeavesNothingForTheNextOne";
  std::vector<HANDLE> launchers;  // left open: the test returns early with them
  start_mcp_and_cli_and_record(record, launchers);
  ASSERT_TRUE(false) << "deliberately, while Tovik.exe mcp and Tovik.exe cli run";
}

// The ids on the record's "started" line.
std::vector<DWORD> started_ids(const std::wstring& record) {
  std::string text = read_bytes(record);
  std::vector<DWORD> ids;
  std::size_t at = text.find("started ");
  if (at == std::string::npos || text.find('\n', at) == std::string::npos) return ids;
  at += 8;
  while (text[at] != '\n') {
    std::size_t end = text.find_first_of(" \n", at);
    ids.push_back(static_cast<DWORD>(std::stoul(text.substr(at, end - at))));
    at = text[end] == ' ' ? end + 1 : end;
  }
  return ids;
}

// Runs right after the one above, in the same program.
TEST(LauncherCleanup, DISABLED_InnerNextTestFindsNothingLeft) {
  const std::wstring record = cleanup_record_path();
  ASSERT_FALSE(record.empty());
  const std::vector<DWORD> ids = started_ids(record);
  ASSERT_FALSE(ids.empty());
  const auto alive = std::count_if(ids.begin(), ids.end(), process_alive);
  append_line(record, "alive-in-next-test " + std::to_string(alive));
  append_line(record,
              "left-in-next-test " + std::to_string(processes_started_by_this_program().size()));
  EXPECT_EQ(alive, 0);
}

TEST(LauncherCleanup, DISABLED_InnerIsEndedWhileTheMcpServerRuns) {
  const std::wstring record = cleanup_record_path();
  ASSERT_FALSE(record.empty()) << "run by LauncherCleanup.AnEndedProgramLeavesNothingRunning";
  std::vector<HANDLE> launchers;
  start_mcp_and_cli_and_record(record, launchers);
  // Ended from outside here, as CTest ends a test program past its time limit.
  Sleep(120000);
  FAIL() << "not ended in time";
}

struct InnerRun {
  HANDLE process = nullptr;
  std::wstring record;
  std::wstring output;
};

// Starts this program once more, running only the given disabled tests, with the record's
// path in its environment.
InnerRun start_inner(const std::wstring& name, const std::wstring& filter) {
  const std::wstring folder = test_folder(name);
  make_folders(folder);
  InnerRun inner;
  inner.record = folder + L"\\record.txt";
  inner.output = folder + L"\\inner-output.txt";
  DeleteFileW(inner.record.c_str());
  inner.process = start_this_program(filter, inner.output, {{kCleanupRecord, inner.record}});
  return inner;
}

TEST(LauncherCleanup, AFailedTestLeavesNothingForTheNextOne) {
  InnerRun inner = start_inner(L"cleanup-failed",
                               L"LauncherCleanup.DISABLED_InnerFailsWhileTheMcpServerRuns:"
                               L"LauncherCleanup.DISABLED_InnerNextTestFindsNothingLeft");
  ASSERT_NE(inner.process, nullptr);
  const bool ended = WaitForSingleObject(inner.process, 120000) == WAIT_OBJECT_0;
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(inner.process, &code);
  CloseHandle(inner.process);
  ASSERT_TRUE(ended) << "the inner run did not end";
  const std::string output = read_bytes(inner.output);
  SCOPED_TRACE("inner run's output:\n" + output);
  // One red test stays one red test: the next one passes, and the program ends with 1.
  EXPECT_EQ(code, 1u);
  EXPECT_NE(output.find("[  FAILED  ] LauncherCleanup.DISABLED_InnerFailsWhileTheMcpServerRuns"),
            std::string::npos);
  EXPECT_NE(output.find("[       OK ] LauncherCleanup.DISABLED_InnerNextTestFindsNothingLeft"),
            std::string::npos);
  const std::vector<DWORD> ids = started_ids(inner.record);
  ASSERT_EQ(ids.size(), 6u) << "the inner test did not get as far as its deliberate failure";
  const std::string record = read_bytes(inner.record);
  // Gone before the next test began, not only once the program had ended; nothing that the
  // program had started was left in its job.
  EXPECT_NE(record.find("alive-in-next-test 0\n"), std::string::npos) << record;
  EXPECT_NE(record.find("left-in-next-test 0\n"), std::string::npos) << record;
  for (DWORD pid : ids) EXPECT_FALSE(process_alive(pid)) << pid;
}

TEST(LauncherCleanup, AnEndedProgramLeavesNothingRunning) {
  InnerRun inner =
      start_inner(L"cleanup-ended", L"LauncherCleanup.DISABLED_InnerIsEndedWhileTheMcpServerRuns");
  ASSERT_NE(inner.process, nullptr);
  std::vector<DWORD> ids;
  for (ULONGLONG until = GetTickCount64() + 60000; ids.empty() && GetTickCount64() < until;
       Sleep(100)) {
    ids = started_ids(inner.record);
    if (WaitForSingleObject(inner.process, 0) == WAIT_OBJECT_0) break;
  }
  SCOPED_TRACE("inner run's output:\n" + read_bytes(inner.output));
  ASSERT_EQ(ids.size(), 6u) << "the inner test did not start its processes";
  for (DWORD pid : ids) EXPECT_TRUE(process_alive(pid)) << pid;
  TerminateProcess(inner.process, 0xDEAD);
  EXPECT_EQ(WaitForSingleObject(inner.process, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(inner.process);
  for (DWORD pid : ids) EXPECT_TRUE(wait_process_gone(pid, 10000)) << pid;
}

}  // namespace
