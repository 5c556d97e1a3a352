// The shortcut grammar and its validator: an accepted shortcut meets the rules, its chord
// written out plainly reads as the same chord, and a shortcut that a Set request accepts
// reads back from the settings file as the same chord, as after a restart.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "fuzz_home.hpp"
#include "quick_search/actions.hpp"
#include "quick_search/settings.hpp"
#include "quick_search/shortcut.hpp"
#include "quick_search/state.hpp"
#include "shell/navigation_guard.hpp"
#include "tovik/fake/fake_app.hpp"

namespace {

using tovik::KeyChord;
namespace qs = tovik::quick_search;

// Each input goes three ways: to the grammar, whose chord is written out by plain_text and parsed
// again; to the validator, whose accepted chord must equal the grammar's and pass check_rules;
// and, when the bytes are strict UTF-8, through keys_param_value into a Set on a FakeApp, read
// back from the settings folder that fuzz_home makes in LLVMFuzzerInitialize. plain_text writes
// modifiers in one fixed order, Control, Alt, Shift, Super, so inputs that order them differently
// give one text.
std::string plain_text(const KeyChord& chord) {
  std::string text;
  if (chord.has(tovik::kControl)) text += "Control+";
  if (chord.has(tovik::kAlt)) text += "Alt+";
  if (chord.has(tovik::kShift)) text += "Shift+";
  if (chord.has(tovik::kSuper)) text += "Super+";
  return text + chord.code;
}

// Accepts KeyA to KeyZ, Digit0 to Digit9, Space and F1 to F12; "Keya", "F0" and "F13" fail.
bool is_allowed_final_key(const std::string& code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') return true;
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return true;
  }
  if (code == "Space") return true;
  for (int n = 1; n <= 12; ++n) {
    if (code == "F" + std::to_string(n)) return true;
  }
  return false;
}

void check_rules(const KeyChord& chord, const std::string& text) {
  const std::string what = text + " -> " + plain_text(chord);
  // Each bool adds as 0 or 1, so Control+Super+KeyK counts 2.
  const int primaries =
      chord.has(tovik::kAlt) + chord.has(tovik::kControl) + chord.has(tovik::kSuper);
  FUZZ_CHECK(primaries >= 1, "accepted without a primary modifier: " + what);
  FUZZ_CHECK(is_allowed_final_key(chord.code), "accepted with a refused final key: " + what);
  const bool function_key = chord.code.size() >= 2 && chord.code[0] == 'F';
  // Shift makes up for a single primary only when that primary is not Alt: Control+Shift+KeyK
  // passes here, while an accepted Alt+Shift+KeyK fails the check below.
  const bool shift_rule = chord.has(tovik::kShift) && primaries == 1 && !chord.has(tovik::kAlt);
  FUZZ_CHECK(function_key || primaries >= 2 || shift_rule,
             "accepted with too few modifiers: " + what);
  // A reserved row that did not parse would be skipped here, which is why LLVMFuzzerInitialize
  // requires every row to parse.
  for (std::string_view row : qs::RESERVED_SHORTCUTS) {
    const auto reserved = qs::parse_shortcut(row);
    FUZZ_CHECK(!reserved || *reserved != chord, "accepted a reserved shortcut: " + what);
  }
}

// A Set request, as the core page's route hands it over, on a fresh application.
void check_set_reads_back(const std::string& keys) {
  auto app = tovik::fake::FakeApp::create();
  auto quick = std::make_shared<qs::QuickSearch>();
  if (!app->manage(quick)) std::abort();
  qs::run_quick_action(app, tovik::shell::Set{keys});
  const qs::QuickFields fields = *quick->fields.lock();
  // No chord to compare with, since the Set did not register one.
  if (fields.problem || !fields.registered) return;  // refused

  const qs::LoadedSetting loaded = qs::load_quick_settings();
  const auto reread = qs::validate_shortcut(loaded.keys);
  const std::string what = "set \"" + keys + "\" read back as \"" + loaded.keys + "\"";
  FUZZ_CHECK(loaded.on, "switched off after a restart: " + what);
  FUZZ_CHECK(reread.ok(), what + ": " + (reread.ok() ? "" : reread.error()));
  // Reached only when the check above held, because a failed check aborts, so value() is never
  // taken from an error.
  FUZZ_CHECK(reread.value() == *fields.registered,
             what + " gives another chord: " + plain_text(reread.value()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tovik::fuzz::fuzz_home();
  for (std::string_view row : qs::RESERVED_SHORTCUTS) {
    FUZZ_CHECK(qs::parse_shortcut(row).has_value(), "a reserved row does not parse");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(tovik::fuzz::as_text(data, size));

  const auto parsed = qs::parse_shortcut(text);
  if (parsed) {
    const std::string plain = plain_text(*parsed);
    const auto again = qs::parse_shortcut(plain);
    FUZZ_CHECK(again && *again == *parsed, text + " parses, its plain form " + plain + " differs");
  }

  const auto validated = qs::validate_shortcut(text);
  if (validated) {
    // Whatever the validator accepts, the grammar must parse to the same chord.
    FUZZ_CHECK(parsed && *parsed == validated.value(), "validator and grammar differ: " + text);
    check_rules(validated.value(), text);
  }

  // The route hands over well-formed UTF-8 of at most 64 characters.
  if (tovik::fuzz::is_strict_utf8(text)) {
    const std::string keys = tovik::shell::keys_param_value({"keys", text});
    check_set_reads_back(keys);
  }
  return 0;
}
