// The page's requests against the quick-search state, the hot-key service and the file,
// and the state pushed back into the main page; also the start-up application.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quick_fixture.hpp"

namespace tovik::quick_search {
namespace {

namespace fs = std::filesystem;
using testing::break_lock;
using testing::ch;
using testing::QuickFixture;
using testing::read_file;
using testing::write_file;

// Two chords in the spelling shortcut_calls produces; the tables start mostly from P and move to
// K.
constexpr std::string_view P = "Control+Alt+KeyP";
constexpr std::string_view K = "Control+Alt+KeyK";

// Register and unregister calls as "+<chord>" and "-<chord>", whether they succeeded or not.
std::vector<std::string> shortcut_calls(const fake::FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& call : app.shortcut_calls()) {
    // Modifiers are written in a fixed order, Control, Alt, Shift, Super, so the text matches P
    // and K however the chord was typed.
    std::string text = call.kind == fake::ShortcutCall::Kind::Register ? "+" : "-";
    if (call.chord.has(kControl)) text += "Control+";
    if (call.chord.has(kAlt)) text += "Alt+";
    if (call.chord.has(kShift)) text += "Shift+";
    if (call.chord.has(kSuper)) text += "Super+";
    out.push_back(text + call.chord.code);
  }
  return out;
}

TEST(StatePush, ScriptBytes) {
  // The third argument sets "on" and a missing problem is written as null.
  EXPECT_EQ(quick_state_script("Control+Alt+KeyK", std::nullopt, true),
            "window.__tovikQuickSearchState && window.__tovikQuickSearchState("
            "{on: true, keys: \"Control+Alt+KeyK\", problem: null})");
  EXPECT_EQ(quick_state_script("a\"b\\c</", std::string(kSaveFailed), false),
            "window.__tovikQuickSearchState && window.__tovikQuickSearchState("
            "{on: false, keys: \"a\\\"b\\\\c\\u003c/\", problem: "
            "\"Tovik couldn't save this setting.\"})");
}

// --- Set and Off, one row per situation ---

struct ActionCase {
  // The test's name, printed through PrintTo and used as the instance name.
  const char* name;
  // The fields installed before the action.
  QuickFields start;
  QuickAction action;
  std::optional<std::string> refuse_register;    // this chord's registration fails
  std::optional<std::string> refuse_unregister;  // this chord's unregistration fails
  // When set, the home is moved below a regular file so writing the settings fails.
  bool save_fails = false;
  // The fields expected after the action.
  QuickFields end;
  // Register and unregister calls in order, as shortcut_calls spells them.
  std::vector<std::string> calls;
  std::optional<std::string> file;  // the settings file afterwards; nullopt: none
};

// Lets googletest print a failing case by its name instead of its bytes.
void PrintTo(const ActionCase& c, std::ostream* os) {
  *os << c.name;
}

// An absent problem or registered chord stays nullopt; a registered chord is parsed with ch.
QuickFields fields(std::string_view keys, std::optional<std::string_view> problem,
                   std::optional<std::string_view> registered, bool on) {
  QuickFields f;
  f.keys = std::string(keys);
  if (problem) f.problem = std::string(*problem);
  if (registered) f.registered = ch(*registered);
  f.on = on;
  return f;
}

class RunAction : public QuickFixture, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(RunAction, ChangesStateServiceFileAndPushes) {
  const ActionCase& c = GetParam();
  // install places the state in the application before main is built, so the action finds it.
  auto quick = install(c.start);
  auto main = build("main");
  if (c.refuse_register) app_->fail_register(ch(*c.refuse_register), "refused");
  if (c.refuse_unregister) app_->fail_unregister(ch(*c.refuse_unregister), "refused");
  if (c.save_fails) {
    // A home below a regular file cannot be created, even by root.
    write_file(root_ / "file", "");
    // The settings path now lies under "file", so no directory for it can be made.
    set_home(root_ / "file" / "home");
  }

  run_quick_action(app_, c.action);

  QuickFields now = snapshot(*quick);
  EXPECT_EQ(now.keys, c.end.keys);
  EXPECT_EQ(now.problem, c.end.problem);
  EXPECT_EQ(now.registered, c.end.registered);
  EXPECT_EQ(now.on, c.end.on);
  EXPECT_EQ(shortcut_calls(*app_), c.calls);
  // The settings line is "on " or "off " followed by the keys text as it was sent.
  if (c.file) {
    EXPECT_EQ(read_file(quick_settings_path()), *c.file);
  } else {
    EXPECT_FALSE(fs::exists(quick_settings_path()));
  }
  // Every case ends in exactly one push to main, built from the ending state; its "on" follows
  // whether a chord is registered, not the on field, so state_keeps_problem pushes on: false.
  ASSERT_EQ(main->scripts().size(), 1u);
  EXPECT_EQ(main->scripts()[0],
            quick_state_script(c.end.keys, c.end.problem, c.end.registered.has_value()));
}

// The rows show the order kept: a new chord is registered before the old one is unregistered, and
// a failed save unregisters the new chord again and keeps the old fields with kSaveFailed. Refused
// or empty text makes no calls and writes nothing. A failed unregister of the old chord still lets
// Set and Off finish. Off with a failed save keeps the registration. A Set saves its text as sent,
// so " Control + Alt + k " gives "on  Control + Alt + k \n".
INSTANTIATE_TEST_SUITE_P(
    Table, RunAction,
    ::testing::Values(
        ActionCase{"set_while_off",
                   fields(P, {}, {}, false),
                   Set{std::string(K)},
                   {},
                   {},
                   false,
                   fields(K, {}, K, true),
                   {"+Control+Alt+KeyK"},
                   "on Control+Alt+KeyK\n"},
        ActionCase{"set_clears_problem",
                   fields(P, kShortcutTaken, {}, true),
                   Set{std::string(K)},
                   {},
                   {},
                   false,
                   fields(K, {}, K, true),
                   {"+Control+Alt+KeyK"},
                   "on Control+Alt+KeyK\n"},
        // Same chord, other words: nothing registered again, but the text is saved as sent.
        ActionCase{"set_same_chord",
                   fields("control+alt+p", {}, P, true),
                   Set{std::string(P)},
                   {},
                   {},
                   false,
                   fields(P, {}, P, true),
                   {},
                   "on Control+Alt+KeyP\n"},
        ActionCase{"set_replaces_chord",
                   fields(P, {}, P, true),
                   Set{" Control + Alt + k "},
                   {},
                   {},
                   false,
                   fields(" Control + Alt + k ", {}, K, true),
                   {"+Control+Alt+KeyK", "-Control+Alt+KeyP"},
                   "on  Control + Alt + k \n"},
        ActionCase{"set_old_unregister_fails",
                   fields(P, {}, P, true),
                   Set{std::string(K)},
                   {},
                   std::string(P),
                   false,
                   fields(K, {}, K, true),
                   {"+Control+Alt+KeyK", "-Control+Alt+KeyP"},
                   "on Control+Alt+KeyK\n"},
        ActionCase{"set_refused_text",
                   fields(P, {}, P, true),
                   Set{"Control+KeyK"},
                   {},
                   {},
                   false,
                   fields(P, kNeedsMoreModifiers, P, true),
                   {},
                   std::nullopt},
        ActionCase{"set_empty_text",
                   fields(P, {}, {}, false),
                   Set{""},
                   {},
                   {},
                   false,
                   fields(P, kUnreadableShortcut, {}, false),
                   {},
                   std::nullopt},
        ActionCase{"set_registration_refused_while_off",
                   fields(P, {}, {}, false),
                   Set{std::string(K)},
                   std::string(K),
                   {},
                   false,
                   fields(P, kShortcutTaken, {}, false),
                   {"+Control+Alt+KeyK"},
                   std::nullopt},
        ActionCase{"set_registration_refused_keeps_old",
                   fields(P, {}, P, true),
                   Set{std::string(K)},
                   std::string(K),
                   {},
                   false,
                   fields(P, kShortcutTaken, P, true),
                   {"+Control+Alt+KeyK"},
                   std::nullopt},
        ActionCase{"set_save_fails",
                   fields(P, {}, P, true),
                   Set{std::string(K)},
                   {},
                   {},
                   true,
                   fields(P, kSaveFailed, P, true),
                   {"+Control+Alt+KeyK", "-Control+Alt+KeyK"},
                   std::nullopt},
        // The chord was registered before this Set: it must keep working.
        ActionCase{"set_save_fails_same_chord",
                   fields("control+alt+p", {}, P, true),
                   Set{std::string(P)},
                   {},
                   {},
                   true,
                   fields("control+alt+p", kSaveFailed, P, true),
                   {},
                   std::nullopt},
        ActionCase{"off_registered",
                   fields(K, kSaveFailed, K, true),
                   Off{},
                   {},
                   {},
                   false,
                   fields(K, {}, {}, false),
                   {"-Control+Alt+KeyK"},
                   "off Control+Alt+KeyK\n"},
        ActionCase{"off_nothing_registered",
                   fields(K, {}, {}, true),
                   Off{},
                   {},
                   {},
                   false,
                   fields(K, {}, {}, false),
                   {},
                   "off Control+Alt+KeyK\n"},
        ActionCase{"off_save_fails",
                   fields(K, {}, K, true),
                   Off{},
                   {},
                   {},
                   true,
                   fields(K, kSaveFailed, K, true),
                   {},
                   std::nullopt},
        ActionCase{"off_unregister_fails",
                   fields(K, {}, K, true),
                   Off{},
                   {},
                   std::string(K),
                   false,
                   fields(K, {}, {}, false),
                   {"-Control+Alt+KeyK"},
                   "off Control+Alt+KeyK\n"},
        ActionCase{"state_keeps_problem",
                   fields(K, kReservedShortcut, {}, true),
                   State{},
                   {},
                   {},
                   false,
                   fields(K, kReservedShortcut, {}, true),
                   {},
                   std::nullopt}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

// --- the paths that end early ---

TEST_F(QuickFixture, BrokenLockMakesOffAndSetDoNothing) {
  // Each action runs on its own application and state, so the first pass leaves nothing for the
  // second.
  for (QuickAction action : {QuickAction(Off{}), QuickAction(Set{std::string(K)})}) {
    auto app = fake::FakeApp::create();
    auto quick = std::make_shared<QuickSearch>(fields(P, {}, P, true));
    app->manage(quick);
    platform::WindowBuilder builder;
    builder.label = "main";
    ASSERT_TRUE(app->build_window(builder).ok());
    // The lock is broken only after main exists, so an empty script list shows no push was
    // attempted.
    break_lock(quick->fields);

    run_quick_action(app, action);

    EXPECT_TRUE(app->shortcut_calls().empty());
    EXPECT_FALSE(fs::exists(settings()));
    EXPECT_TRUE(app->fake_window("main")->scripts().empty());
    QuickFields now = snapshot(*quick);
    // The fields keep exactly what was installed.
    EXPECT_EQ(now.keys, P);
    EXPECT_EQ(now.registered, ch(P));
    EXPECT_FALSE(now.problem.has_value());
  }
}

TEST_F(QuickFixture, HideHidesTheQuickWindowAndPushesNothing) {
  install(fields(K, {}, K, true));
  auto main = build("main");
  // Hide with no quick window neither fails nor pushes.
  run_quick_action(app_, Hide{});  // no quick window: nothing at all
  EXPECT_TRUE(main->scripts().empty());

  auto quick = build("quick");
  run_quick_action(app_, Hide{});
  EXPECT_FALSE(quick->visible());
  // The quick window gets one hide call and no script.
  EXPECT_EQ(quick->calls(), std::vector<std::string>{"hide"});
  EXPECT_TRUE(main->scripts().empty());
  EXPECT_TRUE(quick->scripts().empty());
}

TEST_F(QuickFixture, PushGoesToMainOnlyAndNeedsIt) {
  install(fields(K, {}, K, true));
  auto quick = build("quick");
  // Without main there is nowhere to push, yet Off below still runs and writes the file.
  run_quick_action(app_, State{});  // no main window: nothing
  run_quick_action(app_, Off{});
  EXPECT_TRUE(quick->scripts().empty());
  EXPECT_EQ(read_file(settings()), "off Control+Alt+KeyK\n") << "the action itself still ran";

  auto main = build("main");
  run_quick_action(app_, State{});
  // Once main exists a push reaches it, and the quick window never gets one.
  EXPECT_EQ(main->scripts(),
            std::vector<std::string>{quick_state_script(std::string(K), std::nullopt, false)});
  EXPECT_TRUE(quick->scripts().empty());
}

TEST_F(QuickFixture, FailedEvaluationChangesNothing) {
  auto quick = install(fields(K, {}, {}, false));
  auto main = build("main");
  // Every evaluation on main fails from here on.
  main->fail(fake::Op::Eval, "page gone");
  run_quick_action(app_, Set{std::string(K)});
  // The failed push is still recorded once, and the Set it follows is kept.
  EXPECT_EQ(main->scripts().size(), 1u);
  EXPECT_EQ(snapshot(*quick).registered, ch(K));
}

TEST_F(QuickFixture, NoQuickSearchStateMeansNoPush) {
  // No QuickSearch state is managed: Set and State do nothing, touching neither the service nor
  // the page.
  auto main = build("main");
  run_quick_action(app_, Set{std::string(K)});
  run_quick_action(app_, State{});
  EXPECT_TRUE(main->scripts().empty());
  EXPECT_TRUE(app_->shortcut_calls().empty());
}

// Releases come from another thread while the page's requests run on the main thread.
TEST_F(QuickFixture, ReleasesOnAnotherThreadDoNothingBesideActions) {
  auto quick = install(fields(P, {}, P, true));
  build("main");
  // With a core page known, a press opens the quick window at once: a release taken for a
  // press would show as a second build.
  shell::CORE_PORT.store(8080);
  // 200 releases alternating between K and P, racing the Sets below.
  std::thread releases([this] {
    for (int i = 0; i < 200; ++i) {
      on_quick_shortcut(app_, ch(i % 2 ? P : K), platform::ShortcutState::Released);
    }
  });
  // 20 Sets alternating; i = 19 is odd, so the last one sets P.
  for (int i = 0; i < 20; ++i) run_quick_action(app_, Set{std::string(i % 2 ? P : K)});
  releases.join();
  EXPECT_EQ(app_->builds().size(), 1u) << "only main was built";
  EXPECT_EQ(snapshot(*quick).registered, ch(P)) << "the last Set";
}

// What a Set accepts is what the next start registers: the text goes to the file and
// comes back through the loader and the validator of a new process.
TEST_F(QuickFixture, AnAcceptedSetReadsBackAfterARestart) {
  struct Case {
    const char* name;
    std::string keys;
    bool accepted;
  };
  // Blanks, tabs, carriage returns and Unicode white space are accepted; any line feed is refused
  // with kUnreadableShortcut.
  const Case cases[] = {
      {"plain", "Control+Alt+KeyK", true},
      {"other words", "control+option+k", true},
      {"blanks around parts", " Control + Alt + KeyK ", true},
      {"tab and carriage return at the ends", "\tControl+Alt+KeyK\r", true},
      {"carriage return inside a part", "Control+Alt+\rKeyK", true},
      {"Unicode white space at the ends", "\u2028Control+Alt+KeyK\u0085", true},
      {"Unicode white space inside", "\u3000Control\t+\u00A0Alt +KeyK\u2029", true},
      {"function key", "Super+f5", true},
      // The settings line would end at the line feed, and the rest would be lost.
      {"line feed inside a part", "Control+Alt+\nKeyK", false},
      {"line feed at the end", "Control+Alt+KeyK\n", false},
      {"line feed at the start", "\nControl+Alt+KeyK", false},
      {"carriage return and line feed", "Control+Alt+KeyK\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh application per case, so one case's registrations do not reach the next.
    auto app = fake::FakeApp::create();
    auto quick = std::make_shared<QuickSearch>(fields(P, {}, {}, false));
    ASSERT_TRUE(app->manage(quick));
    // Rewritten each time, so a refused Set can be seen to leave it as it was.
    write_file(settings(), "off Control+Alt+KeyP\n");

    run_quick_action(app, Set{c.keys});
    const QuickFields set = snapshot(*quick);
    EXPECT_EQ(set.registered.has_value(), c.accepted) << set.problem.value_or("");
    if (set.registered) {
      auto restarted = fake::FakeApp::create();
      // A new application loads the saved file through the start-up path, as a restart would.
      const QuickFields loaded = apply_quick_settings_at_startup(restarted);
      EXPECT_TRUE(loaded.on);
      EXPECT_EQ(loaded.problem, std::nullopt);
      EXPECT_EQ(loaded.registered, set.registered);
    } else {
      EXPECT_EQ(set.problem, kUnreadableShortcut);
      EXPECT_EQ(read_file(settings()), "off Control+Alt+KeyP\n") << "the file is untouched";
    }
  }
}

// --- start-up application ---

struct StartupCase {
  const char* name;
  // The settings file's content; nullopt means no file.
  std::optional<std::string> file;
  // A chord whose registration the service refuses.
  std::optional<std::string> refuse_register;
  QuickFields expected;
  std::vector<std::string> calls;
};

void PrintTo(const StartupCase& c, std::ostream* os) {
  *os << c.name;
}

class Startup : public QuickFixture, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(Startup, LoadsValidatesRegisters) {
  const StartupCase& c = GetParam();
  if (c.file) write_file(settings(), *c.file);
  if (c.refuse_register) app_->fail_register(ch(*c.refuse_register), "taken");

  // Loads the file, validates its text and registers the chord on the application's service.
  QuickFields got = apply_quick_settings_at_startup(app_);
  EXPECT_EQ(got.keys, c.expected.keys);
  EXPECT_EQ(got.problem, c.expected.problem);
  EXPECT_EQ(got.registered, c.expected.registered);
  EXPECT_EQ(got.on, c.expected.on);
  EXPECT_EQ(shortcut_calls(*app_), c.calls);
  // Nothing is written back, not even the default.
  EXPECT_EQ(fs::exists(settings()), c.file.has_value());
  if (c.file) {
    EXPECT_EQ(read_file(settings()), *c.file);
  }
  // Nothing is left at the fixture's next() path either.
  EXPECT_FALSE(fs::exists(next()));
}

// No file or a bad first word ("ON") gives the default P, off, with no calls. Off keeps the saved
// keys without registering. On keeps the text as written and registers its parsed chord. Text
// refused by the validator or a refused registration leaves on true, nothing registered and the
// matching problem.
INSTANTIATE_TEST_SUITE_P(
    Table, Startup,
    ::testing::Values(
        StartupCase{"no_file", std::nullopt, {}, fields(P, {}, {}, false), {}},
        StartupCase{"malformed", "ON Control+Alt+KeyK\n", {}, fields(P, {}, {}, false), {}},
        StartupCase{"off", "off Control+Alt+KeyK\n", {}, fields(K, {}, {}, false), {}},
        StartupCase{"on",
                    "on control+alt+k\n",
                    {},
                    fields("control+alt+k", {}, K, true),
                    {"+Control+Alt+KeyK"}},
        StartupCase{"on_refused_text",
                    "on Control+KeyA\n",
                    {},
                    fields("Control+KeyA", kReservedShortcut, {}, true),
                    {}},
        StartupCase{"on_registration_refused",
                    "on Control+Alt+KeyK\n",
                    std::string(K),
                    fields(K, kShortcutTaken, {}, true),
                    {"+Control+Alt+KeyK"}}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

TEST_F(QuickFixture, RefusedStartupTextReachesTheFirstPush) {
  // Shift alone is refused at start-up.
  write_file(settings(), "on Shift+KeyK\n");
  // The start-up result becomes the installed state, so the first push shows what start-up found.
  install(apply_quick_settings_at_startup(app_));
  auto main = build("main");
  run_quick_action(app_, State{});
  // on is false because nothing was registered, though the setting says on.
  EXPECT_EQ(main->scripts(),
            std::vector<std::string>{"window.__tovikQuickSearchState && "
                                     "window.__tovikQuickSearchState({on: false, keys: "
                                     "\"Shift+KeyK\", problem: \"Add Control, Option/Alt or "
                                     "Command/Windows to the shortcut.\"})"});
}

}  // namespace
}  // namespace tovik::quick_search
