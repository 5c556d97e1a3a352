// The shortcut grammar and the validation rules, in their order.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "quick_search/shortcut.hpp"

namespace tovik::quick_search {
namespace {

// A chord written compactly: modifier letters (A, C, S, W for Super) and the key's code.
KeyChord chord(std::string_view mods, std::string code) {
  KeyChord c;
  c.code = std::move(code);
  for (char m : mods) {
    c.modifiers |= m == 'A' ? kAlt : m == 'C' ? kControl : m == 'S' ? kShift : kSuper;
  }
  return c;
}

struct ValidateCase {
  std::string text;
  // Either the chord's modifiers and key, or the message.
  std::string mods;
  std::string code;
  std::string_view message;
};

void PrintTo(const ValidateCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

// A test name that stays printable ASCII whatever bytes the row's text holds: the row's
// place, then the text's ASCII letters and digits, every other run of bytes as one '_'.
std::string row_name(const ::testing::TestParamInfo<ValidateCase>& info) {
  std::string name = std::to_string(info.index);
  bool gap = true;
  for (unsigned char c : info.param.text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      if (gap) name += '_';
      name += static_cast<char>(c);
      gap = false;
    } else {
      gap = true;
    }
  }
  return name;
}

ValidateCase accepts(std::string text, std::string mods, std::string code) {
  return {std::move(text), std::move(mods), std::move(code), {}};
}
ValidateCase refuses(std::string text, std::string_view message) {
  return {std::move(text), "", "", message};
}

class Validate : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(Validate, GivesChordOrMessage) {
  const ValidateCase& c = GetParam();
  Result<KeyChord> result = validate_shortcut(c.text);
  if (c.message.empty()) {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), chord(c.mods, c.code));
  } else {
    ASSERT_FALSE(result.ok()) << result.value().code;
    EXPECT_EQ(result.error(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, Validate,
    ::testing::Values(
        accepts("Control+Alt+KeyP", "CA", "KeyP"), accepts("control+alt+p", "CA", "KeyP"),
        accepts("CONTROL+ALT+keyp", "CA", "KeyP"), accepts("Control + Alt + KeyK", "CA", "KeyK"),
        accepts("\u3000Control\t+\u00A0Alt +KeyK\u2029", "CA", "KeyK"),
        accepts("CmdOrCtrl+Alt+KeyK", "CA", "KeyK"),
        accepts("CommandOrControl+Option+K", "CA", "KeyK"),
        accepts("CommandOrCtrl+Super+k", "CW", "KeyK"),
        accepts("CmdOrControl+Cmd+KeyK", "CW", "KeyK"),
        accepts("Ctrl+Command+Digit7", "CW", "Digit7"), accepts("Control+Alt+7", "CA", "Digit7"),
        accepts("Control+Alt+Control+KeyK", "CA", "KeyK"),  // a modifier named twice
        accepts("Control+Shift+KeyA", "CS", "KeyA"), accepts("Super+Shift+KeyK", "WS", "KeyK"),
        accepts("Shift+Super+KeyK", "WS", "KeyK"), accepts("Control+Super+KeyK", "CW", "KeyK"),
        accepts("Control+Shift+Alt+Space", "CSA", "Space"),
        accepts("Shift+Alt+Super+space", "SAW", "Space"), accepts("Control+F4", "C", "F4"),
        accepts("Alt+F5", "A", "F5"), accepts("Super+f12", "W", "F12"),
        accepts("Alt+Shift+F1", "AS", "F1"),
        // Upper-cased by the Unicode rules: dotless i and long s become I and S.
        accepts("Control+Alt+Key\u0131", "CA", "KeyI"),
        accepts("\u017Fhift+Control+KeyK", "SC", "KeyK"),
        accepts("Control+Alt+\u017F", "CA", "KeyS"),
        accepts("Control+Opt\u0131on+KeyK", "CA", "KeyK"),
        accepts("Control+Alt+Shift+\u017Fpace", "CAS", "Space"),
        // Both ends of the letter and digit ranges, in each way of naming them.
        accepts("Control+Alt+a", "CA", "KeyA"), accepts("Control+Alt+z", "CA", "KeyZ"),
        accepts("Control+Alt+A", "CA", "KeyA"), accepts("Control+Alt+Z", "CA", "KeyZ"),
        accepts("Control+Alt+keya", "CA", "KeyA"), accepts("Control+Alt+KEYZ", "CA", "KeyZ"),
        accepts("Control+Alt+0", "CA", "Digit0"), accepts("Control+Alt+9", "CA", "Digit9"),
        accepts("Control+Alt+digit0", "CA", "Digit0"),
        accepts("Control+Alt+DIGIT9", "CA", "Digit9")),
    row_name);

INSTANTIATE_TEST_SUITE_P(
    Unreadable, Validate,
    ::testing::Values(
        refuses("", kUnreadableShortcut), refuses("Control", kUnreadableShortcut),
        refuses(" KeyK", kUnreadableShortcut), refuses("Control+", kUnreadableShortcut),
        refuses("+Control+KeyK", kUnreadableShortcut),
        refuses("Control++KeyK", kUnreadableShortcut),
        refuses("Control+ +KeyK", kUnreadableShortcut),
        refuses("Control+\u3000+KeyK", kUnreadableShortcut), refuses("+", kUnreadableShortcut),
        refuses("KeyK+Control", kUnreadableShortcut),
        refuses("Control+KeyK+KeyL", kUnreadableShortcut),
        refuses("Space+Control", kUnreadableShortcut),
        refuses("Control+Alt+\u00DF", kUnreadableShortcut),
        refuses("Control+Alt", kUnreadableShortcut), refuses("Meta+KeyK", kUnreadableShortcut),
        refuses("Control+Alt+Plus", kUnreadableShortcut),
        refuses("Control+Alt+KeyAA", kUnreadableShortcut),
        refuses("Control+Alt+F0", kUnreadableShortcut),
        refuses("Control+Alt+F25", kUnreadableShortcut),
        refuses("Control+Alt+F01", kUnreadableShortcut),
        refuses("Control+Alt+Digit10", kUnreadableShortcut),
        refuses("Control+Alt+Key\u00E9", kUnreadableShortcut),
        // A modifier word or key name counts only when it is the whole part.
        refuses("Controller+Alt+KeyK", kUnreadableShortcut),
        refuses("Control+Alternate+KeyK", kUnreadableShortcut),
        refuses("Superb+Alt+KeyK", kUnreadableShortcut),
        refuses("Contr+Alt+KeyK", kUnreadableShortcut),
        refuses("Control+Al+KeyK", kUnreadableShortcut),
        refuses("RightAlt+Control+KeyK", kUnreadableShortcut),
        refuses("Control+Alt+Spacebar", kUnreadableShortcut),
        // Upper case of these is not ASCII, so no word or key matches.
        refuses("Control+Alt+\uFF2B", kUnreadableShortcut),
        refuses("Control+Alt+Key\u212A", kUnreadableShortcut),
        refuses(std::string("Control+Alt+Key\xFF"), kUnreadableShortcut),
        refuses("Control\u200B+Alt+KeyK", kUnreadableShortcut),
        // Trimmed from its part by the grammar, but the settings line cannot hold it.
        refuses("Control+Alt+\nKeyK", kUnreadableShortcut),
        refuses("Control+Alt+KeyK\n", kUnreadableShortcut),
        // The characters just outside those ranges name no key.
        refuses("Control+Alt+@", kUnreadableShortcut),
        refuses("Control+Alt+[", kUnreadableShortcut),
        refuses("Control+Alt+`", kUnreadableShortcut),
        refuses("Control+Alt+{", kUnreadableShortcut),
        refuses("Control+Alt+Key@", kUnreadableShortcut),
        refuses("Control+Alt+Key[", kUnreadableShortcut),
        refuses("Control+Alt+Key`", kUnreadableShortcut),
        refuses("Control+Alt+Key{", kUnreadableShortcut),
        refuses("Control+Alt+/", kUnreadableShortcut),
        refuses("Control+Alt+:", kUnreadableShortcut),
        refuses("Control+Alt+Digit/", kUnreadableShortcut),
        refuses("Control+Alt+Digit:", kUnreadableShortcut)),
    row_name);

INSTANTIATE_TEST_SUITE_P(
    LaterRules, Validate,
    ::testing::Values(
        refuses("KeyK", kNeedsPrimaryModifier), refuses("k", kNeedsPrimaryModifier),
        refuses("F5", kNeedsPrimaryModifier), refuses("Shift+KeyK", kNeedsPrimaryModifier),
        refuses("Shift+Tab", kNeedsPrimaryModifier), refuses("Control+Tab", kBadFinalKey),
        refuses("Control+Comma", kBadFinalKey), refuses("Control+F13", kBadFinalKey),
        refuses("Control+Alt+F24", kBadFinalKey), refuses("Control+Alt+Escape", kBadFinalKey),
        refuses("Control+Alt+ArrowUp", kBadFinalKey), refuses("Control+KeyA", kReservedShortcut),
        refuses("control+a", kReservedShortcut), refuses("Control+Shift+Space", kReservedShortcut),
        refuses("Alt+Control+Space", kReservedShortcut),
        refuses("Control+Alt+\u017Fpace", kReservedShortcut), refuses("Alt+F4", kReservedShortcut),
        refuses("Shift+Super+KeyS", kReservedShortcut), refuses("Cmd+Shift+3", kReservedShortcut),
        refuses("Option+Command+H", kReservedShortcut),
        refuses("Control+KeyK", kNeedsMoreModifiers), refuses("Alt+KeyK", kNeedsMoreModifiers),
        refuses("Super+Digit0", kNeedsMoreModifiers),
        refuses("Alt+Shift+KeyK", kNeedsMoreModifiers), refuses("Control+Alt+F13", kBadFinalKey)),
    row_name);

TEST(ShortcutMessages, AreTheSystemsOwnWords) {
  // The en dash is U+2013, three bytes in UTF-8.
  EXPECT_EQ(kBadFinalKey,
            "End the shortcut with a letter, a digit, Space or F1\xE2\x80\x93"
            "F12.");
}

TEST(ReservedShortcuts, EveryRowParsesAndOnlyTheUnusableKeysNeverDecide) {
  // These rows end in a key that no quick-search shortcut may end in, so the final-key
  // rule answers first.
  const std::set<std::string_view> final_key_refused = {
      "Super+Tab",           "Alt+Tab", "Super+Comma", "Super+Alt+Escape", "Control+Alt+Delete",
      "Control+Shift+Escape"};
  ASSERT_EQ(RESERVED_SHORTCUTS.size(), 51u);
  EXPECT_EQ(RESERVED_SHORTCUTS.front(), "Super+Space");
  EXPECT_EQ(RESERVED_SHORTCUTS.back(), "Shift+Super+KeyS");
  int deciding = 0;
  for (std::string_view row : RESERVED_SHORTCUTS) {
    SCOPED_TRACE(std::string(row));
    EXPECT_TRUE(parse_shortcut(row).has_value());
    Result<KeyChord> result = validate_shortcut(row);
    ASSERT_FALSE(result.ok());
    if (final_key_refused.count(row)) {
      EXPECT_EQ(result.error(), kBadFinalKey);
    } else {
      EXPECT_EQ(result.error(), kReservedShortcut);
      ++deciding;
    }
  }
  EXPECT_EQ(deciding, 45);
}

TEST(ReservedShortcuts, ShiftMustMatchToo) {
  // "Control+KeyA" is reserved; with Shift it is another chord, then accepted by rule 5.
  // "Shift+Super+KeyS" is reserved; without Shift it falls to the modifier count.
  EXPECT_TRUE(validate_shortcut("Control+Shift+KeyA").ok());
  EXPECT_EQ(validate_shortcut("Super+KeyS").error(), kReservedShortcut);
  EXPECT_EQ(validate_shortcut("Super+KeyK").error(), kNeedsMoreModifiers);
  EXPECT_TRUE(validate_shortcut("Control+Super+Shift+KeyQ").ok());
}

TEST(ParseShortcut, KnowsKeysBeyondTheAllowedOnes) {
  struct Case {
    std::string text;
    std::optional<KeyChord> parsed;
  };
  const Case cases[] = {
      {"Tab", chord("", "Tab")},
      {"escape", chord("", "Escape")},
      {"Alt+DELETE", chord("A", "Delete")},
      {"Control+f24", chord("C", "F24")},
      {"Shift+Comma", chord("S", "Comma")},
      {"Shift", std::nullopt},
      {"Meta", std::nullopt},
      {"Control+Meta", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_shortcut(c.text), c.parsed) << c.text;
  }
}

}  // namespace
}  // namespace tovik::quick_search
