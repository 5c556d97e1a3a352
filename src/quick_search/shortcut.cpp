// The shortcut grammar (text to chord) and the rules a quick-search shortcut must meet.

#include "quick_search/shortcut.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tovik/text.hpp"

namespace tovik::quick_search {
namespace {

struct ModifierWord {
  std::string_view word;  // upper case
  Modifier modifier;
};

constexpr ModifierWord kModifierWords[] = {
    {"ALT", kAlt},
    {"OPTION", kAlt},
    {"CONTROL", kControl},
    {"CTRL", kControl},
    {"COMMANDORCONTROL", kControl},
    {"COMMANDORCTRL", kControl},
    {"CMDORCTRL", kControl},
    {"CMDORCONTROL", kControl},
    {"SUPER", kSuper},
    {"COMMAND", kSuper},
    {"CMD", kSuper},
    {"SHIFT", kShift},
};

// Keys known by their W3C `code` name beyond letters, digits and F1 to F24. They parse,
// so a shortcut naming one is readable, but only some may end a quick-search shortcut.
constexpr std::string_view kNamedKeys[] = {
    "Space",
    "Tab",
    "Enter",
    "Backspace",
    "Escape",
    "Delete",
    "Insert",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "ArrowUp",
    "ArrowDown",
    "ArrowLeft",
    "ArrowRight",
    "Comma",
    "Period",
    "Slash",
    "Backslash",
    "Semicolon",
    "Quote",
    "Backquote",
    "BracketLeft",
    "BracketRight",
    "Minus",
    "Equal",
    "IntlBackslash",
    "CapsLock",
    "NumLock",
    "ScrollLock",
    "PrintScreen",
    "Pause",
    "ContextMenu",
    "Numpad0",
    "Numpad1",
    "Numpad2",
    "Numpad3",
    "Numpad4",
    "Numpad5",
    "Numpad6",
    "Numpad7",
    "Numpad8",
    "Numpad9",
    "NumpadAdd",
    "NumpadSubtract",
    "NumpadMultiply",
    "NumpadDivide",
    "NumpadDecimal",
    "NumpadEnter",
    "NumpadEqual",
    "AudioVolumeUp",
    "AudioVolumeDown",
    "AudioVolumeMute",
    "MediaPlayPause",
    "MediaStop",
    "MediaTrackNext",
    "MediaTrackPrevious",
};

// The scalar value at text[i] of valid UTF-8, moving i past it. Should a stray byte slip
// through, it counts as one character that is not ASCII.
char32_t next_scalar(std::string_view text, std::size_t& i) {
  const text::Decoded decoded =
      text::decode_utf8_or_replacement(text.substr(i), text::Stray::kByte);
  i += decoded.length;
  return decoded.value;
}

// The full Unicode upper-case form of the text when it is pure ASCII, else nullopt.
// The words we compare against are ASCII, so a text whose upper case keeps a non-ASCII
// character can never match one; only the few letters whose upper case is ASCII
// ("ı" → "I", "ſ" → "S", "ß" → "SS", the Latin ligatures "ﬀ"…"ﬆ") need a mapping.
std::optional<std::string> ascii_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = next_scalar(text, i);
    if (cp < 0x80) {
      char c = static_cast<char>(cp);
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      continue;
    }
    switch (cp) {
      case U'\u00DF':
        out += "SS";
        break;  // ß
      case U'\u0131':
        out += "I";
        break;  // dotless i
      case U'\u017F':
        out += "S";
        break;  // long s
      case U'\uFB00':
        out += "FF";
        break;
      case U'\uFB01':
        out += "FI";
        break;
      case U'\uFB02':
        out += "FL";
        break;
      case U'\uFB03':
        out += "FFI";
        break;
      case U'\uFB04':
        out += "FFL";
        break;
      case U'\uFB05':
        out += "ST";
        break;
      case U'\uFB06':
        out += "ST";
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

bool equals_upper(std::string_view upper, std::string_view name) {
  if (upper.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper[i] != c) return false;
  }
  return true;
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The canonical code of a key name given in upper case, or nullopt for an unknown name.
std::optional<std::string> key_code(std::string_view upper) {
  if (upper.size() == 1 && upper[0] >= 'A' && upper[0] <= 'Z') return "Key" + std::string(upper);
  if (upper.size() == 1 && is_ascii_digit(upper[0])) return "Digit" + std::string(upper);
  if (upper.size() == 4 && upper.substr(0, 3) == "KEY" && upper[3] >= 'A' && upper[3] <= 'Z') {
    return "Key" + std::string(upper.substr(3));
  }
  if (upper.size() == 6 && upper.substr(0, 5) == "DIGIT" && is_ascii_digit(upper[5])) {
    return "Digit" + std::string(upper.substr(5));
  }
  if (upper.size() >= 2 && upper.size() <= 3 && upper[0] == 'F' && upper[1] != '0') {
    int n = 0;
    for (char c : upper.substr(1)) {
      if (!is_ascii_digit(c)) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    return std::nullopt;
  }
  for (std::string_view name : kNamedKeys) {
    if (equals_upper(upper, name)) return std::string(name);
  }
  return std::nullopt;
}

std::optional<Modifier> modifier_of(std::string_view upper) {
  for (const ModifierWord& m : kModifierWords) {
    if (upper == m.word) return m.modifier;
  }
  return std::nullopt;
}

constexpr std::uint8_t kPrimary = kAlt | kControl | kSuper;

int primary_count(std::uint8_t modifiers) {
  return ((modifiers & kAlt) ? 1 : 0) + ((modifiers & kControl) ? 1 : 0) +
         ((modifiers & kSuper) ? 1 : 0);
}

bool is_function_key_up_to_12(const std::string& code) {
  if (code.size() < 2 || code.size() > 3 || code[0] != 'F') return false;
  int n = 0;
  for (char c : std::string_view(code).substr(1)) {
    if (!is_ascii_digit(c)) return false;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 12;
}

bool is_allowed_final_key(const std::string& code) {
  if (code.size() == 4 && code.rfind("Key", 0) == 0) return true;
  if (code.size() == 6 && code.rfind("Digit", 0) == 0) return true;
  if (code == "Space") return true;
  return is_function_key_up_to_12(code);
}

}  // namespace

std::optional<KeyChord> parse_shortcut(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;

  // A text without a plus sign is a key name as it stands, blanks and all.
  if (text.find('+') == std::string_view::npos) {
    auto upper = ascii_upper(text);
    if (!upper) return std::nullopt;
    auto code = key_code(*upper);
    if (!code) return std::nullopt;
    return KeyChord{0, std::move(*code)};
  }

  KeyChord chord;
  bool have_key = false;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    std::string_view part = text::trim_white_space(
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (part.empty()) return std::nullopt;
    // Nothing may follow the key, whether a modifier word or a second key.
    if (have_key) return std::nullopt;

    auto upper = ascii_upper(part);
    if (!upper) return std::nullopt;  // its upper case matches no word and no key name
    if (auto modifier = modifier_of(*upper)) {
      chord.modifiers |= *modifier;
    } else {
      auto code = key_code(*upper);
      if (!code) return std::nullopt;
      chord.code = std::move(*code);
      have_key = true;
    }

    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) return std::nullopt;
  return chord;
}

Result<KeyChord> validate_shortcut(std::string_view text) {
  // The settings file holds the text on one line, so a line feed inside it would cut what
  // the next start reads; a text that cannot be stored as it is cannot be read back.
  if (text.find('\n') != std::string_view::npos) {
    return Failure(kUnreadableShortcut);
  }
  auto parsed = parse_shortcut(text);
  if (!parsed) return Failure(kUnreadableShortcut);
  KeyChord chord = std::move(*parsed);

  if ((chord.modifiers & kPrimary) == 0) {
    return Failure(kNeedsPrimaryModifier);
  }
  if (!is_allowed_final_key(chord.code)) {
    return Failure(kBadFinalKey);
  }
  for (std::string_view row : RESERVED_SHORTCUTS) {
    auto reserved = parse_shortcut(row);
    if (reserved && *reserved == chord) {
      return Failure(kReservedShortcut);
    }
  }

  const int primaries = primary_count(chord.modifiers);
  const bool shift_with_control_or_super =
      chord.has(kShift) && primaries == 1 && (chord.has(kControl) || chord.has(kSuper));
  if (!is_function_key_up_to_12(chord.code) && primaries < 2 && !shift_with_control_or_super) {
    return Failure(kNeedsMoreModifiers);
  }
  return chord;
}

}  // namespace tovik::quick_search
