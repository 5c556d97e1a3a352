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

TEST(LauncherDispatch, WordsCountsAndCaseDecide) {
  LauncherSandbox box(L"dispatch");
  const DispatchCase cases[] = {
      {L" mcp extra", 64, &kMcpArgumentsMessage},
      {L" mcp \"\"", 64, &kMcpArgumentsMessage},
      {L" MCP", 2, nullptr},
      {L" Mcp", 2, nullptr},
      {L" --background extra", 2, nullptr},
      {L" --BACKGROUND", 2, nullptr},
      {L" Cli", 2, nullptr},
      {L" open", 2, nullptr},
      {L" \"\"", 2, nullptr},
      {L" nothing", 2, nullptr},
  };
  for (bool with_error : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(narrow(c.tail) + (with_error ? " with" : " without") + " standard error");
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
    LaunchResult r = box.run(L"", c.changes);
    auto runs = box.runs();
    if (c.accepted) {
      EXPECT_EQ(r.exit_code, 0u);
      EXPECT_EQ(r.error_bytes, "");
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].tovik_environment[L"TOVIK_HOME"], c.exported);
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

TEST(LauncherChildren, EnvironmentIsCleanedForEveryCommand) {
  LauncherSandbox box(L"environment");
  ASSERT_TRUE(box.write_secret(secret_bytes(1), entropy));
  EnvChanges inherited = {{L"TOVIK_DEV_BUILD", L"1"},
                          {L"TOVIK_SECRET_HANDLE", L"77"},
                          {L"TOVIK_CHANNEL", L"stable"},
                          {L"TOVIK_OTHER", L"kept"}};
  for (const wchar_t* tail : {L"", L" cli", L" --background", L" mcp"}) {
    SCOPED_TRACE(narrow(tail));
    DeleteFileW((box.resources() + L"\\runtime\\stub-record.txt").c_str());
    LaunchResult r = box.run(tail, inherited);
    EXPECT_EQ(r.exit_code, 0u);
    auto runs = box.runs();
    ASSERT_EQ(runs.size(), 1u);
    auto env = runs[0].tovik_environment;
    EXPECT_EQ(env[L"TOVIK_HOME"], box.default_home());
    EXPECT_EQ(env[L"TOVIK_CHANNEL"], L"beta");
    EXPECT_EQ(env[L"TOVIK_OTHER"], L"kept");
    EXPECT_EQ(env.count(L"TOVIK_DEV_BUILD"), 0u);
    bool is_mcp = std::wstring(tail) == L" mcp";
    EXPECT_EQ(env.size(), is_mcp ? 4u : 3u);
    if (is_mcp) {
      EXPECT_NE(env[L"TOVIK_SECRET_HANDLE"], L"77");
      EXPECT_TRUE(runs[0].secret_hex.has_value());
    } else {
      EXPECT_EQ(env.count(L"TOVIK_SECRET_HANDLE"), 0u);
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
      L"TOVIK_SECRET_HANDLE=77",
      L"tovik_secret_handle=78",
      L"TOVIK_CHANNEL=stable",
      L"tovik_channel=stable",
      L"TOVIK_CHANNEL=stable",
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
  for (std::uint8_t seed : {std::uint8_t{1}, std::uint8_t{200}}) {
    SCOPED_TRACE(seed);
    std::vector<std::uint8_t> secret = secret_bytes(seed);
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
  const std::wstring marker_path = box.folder() + L"\\held-by-the-launcher.txt";
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  HANDLE marker = CreateFileW(marker_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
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
    std::vector<std::uintptr_t> inherited;
    for (const StubHandle& h : run.handles) {
      if (h.inheritable) inherited.push_back(h.value);
      EXPECT_EQ(h.path.find(L"held-by-the-launcher"), std::wstring::npos)
          << "the child holds the launcher's file at " << h.value;
    }
    std::sort(inherited.begin(), inherited.end());
    EXPECT_EQ(inherited, expected);
    EXPECT_EQ(run.in_job_first, true) << "the MCP server runs in its job from its start";
  }
  CloseHandle(marker);
}

// ---------------------------------------------------------------- jobs

TEST(LauncherJobs, KillingTheLauncherEndsItsJobButNotOpenChildren) {
  struct Case {
    const wchar_t* tail;
    bool ends_with_launcher;
  };
  const Case cases[] = {{L" --background", true}, {L" mcp", true}, {L"", false}, {L" cli", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.tail));
    LauncherSandbox box(L"job");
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

}  // namespace
