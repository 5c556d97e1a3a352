#pragma once
// Small helpers for the settings line and shortcut texts, over the shell's UTF-8 reading.

#include <optional>
#include <string>
#include <string_view>

namespace tovik::quick_search::text {

// Drops Unicode White_Space from both ends. The text must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The full Unicode upper-case form of the text when it is pure ASCII, else nullopt.
// The words we compare against are ASCII, so a text whose upper case keeps a non-ASCII
// character can never match one; only the few letters whose upper case is ASCII
// ("ı" → "I", "ſ" → "S", "ß" → "SS", the Latin ligatures "ﬀ"…"ﬆ") need a mapping.
// The text must be valid UTF-8.
std::optional<std::string> ascii_upper(std::string_view text);

}  // namespace tovik::quick_search::text
