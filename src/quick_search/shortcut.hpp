#pragma once
// The shortcut grammar (text to chord) and the rules a quick-search shortcut must meet.

#include <array>
#include <optional>
#include <string_view>

#include "tovik/key_chord.hpp"
#include "tovik/result.hpp"

namespace tovik::quick_search {

// The five answers of validate_shortcut, in the order its rules are checked.
inline constexpr std::string_view kUnreadableShortcut =
    "Tovik can't read that shortcut. Press the keys again.";
inline constexpr std::string_view kNeedsPrimaryModifier =
    "Add Control, Option/Alt or Command/Windows to the shortcut.";
inline constexpr std::string_view kBadFinalKey =
    "End the shortcut with a letter, a digit, Space or F1\u2013F12.";
inline constexpr std::string_view kReservedShortcut =
    "Your system or other apps use this shortcut. Choose another one.";
inline constexpr std::string_view kNeedsMoreModifiers =
    "Add one more modifier key, for example Control+Option/Alt.";

// Shortcuts that the system or common applications already own. Read with the same
// grammar as a candidate, every time, so the table stays plain text.
inline constexpr std::array<std::string_view, 51> RESERVED_SHORTCUTS = {
    "Super+Space",
    "Control+Space",
    "Super+Alt+Space",
    "Control+Alt+Space",
    "Shift+Control+Space",
    "Super+Tab",
    "Alt+Tab",
    "Super+KeyQ",
    "Super+KeyW",
    "Super+KeyH",
    "Super+KeyM",
    "Super+Alt+KeyH",
    "Super+KeyA",
    "Super+KeyC",
    "Super+KeyV",
    "Super+KeyX",
    "Super+KeyZ",
    "Super+KeyF",
    "Super+KeyN",
    "Super+KeyO",
    "Super+KeyP",
    "Super+KeyS",
    "Super+KeyR",
    "Super+KeyL",
    "Super+KeyD",
    "Super+KeyE",
    "Super+Comma",
    "Control+KeyA",
    "Control+KeyC",
    "Control+KeyV",
    "Control+KeyX",
    "Control+KeyZ",
    "Control+KeyF",
    "Control+KeyN",
    "Control+KeyO",
    "Control+KeyP",
    "Control+KeyS",
    "Control+KeyW",
    "Control+KeyR",
    "Shift+Super+Digit3",
    "Shift+Super+Digit4",
    "Shift+Super+Digit5",
    "Control+Super+KeyQ",
    "Control+Super+KeyF",
    "Control+Super+Space",
    "Super+Alt+Escape",
    "Control+Alt+Delete",
    "Control+Shift+Escape",
    "Alt+F4",
    "Shift+Super+KeyQ",
    "Shift+Super+KeyS",
};

// The shortcut grammar. Nullopt for a text that it cannot read.
std::optional<KeyChord> parse_shortcut(std::string_view text);
// The chord, or the first of the five answers above whose rule the text fails. Also
// refuses, as unreadable, a text holding a line feed: the settings line could not store
// it as it is.
Result<KeyChord> validate_shortcut(std::string_view text);

}  // namespace tovik::quick_search
