#pragma once
// A system-wide key combination: a modifier set and one key named by its W3C
// KeyboardEvent `code` value ("KeyA", "Digit0", "Space", "F1", ...).

#include <cstdint>
#include <string>

namespace tovik {

enum Modifier : std::uint8_t {
  kAlt = 1 << 0,
  kControl = 1 << 1,
  kShift = 1 << 2,
  kSuper = 1 << 3,
};

struct KeyChord {
  std::uint8_t modifiers = 0;  // a set of Modifier bits
  std::string code;            // canonical code name, e.g. "KeyP"

  bool has(Modifier m) const { return (modifiers & m) != 0; }
  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

}  // namespace tovik
