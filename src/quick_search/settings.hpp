#pragma once
// The one-line settings file of quick search: whether its shortcut is on, and the
// shortcut text, kept in the home folder across restarts.

#include <string>
#include <string_view>

#include "tovik/result.hpp"

namespace tovik::quick_search {

inline constexpr std::string_view kDefaultKeys = "Control+Alt+KeyP";
inline constexpr std::string_view kSaveFailed = "Tovik couldn't save this setting.";

struct LoadedSetting {
  std::string keys;
  bool on = false;
};

// Read from the environment on every call.
std::string quick_settings_path();
// Never fails: a missing, unreadable or malformed file gives the default setting.
LoadedSetting load_quick_settings();
// Replaces the file by rename; fails with kSaveFailed.
Status save_quick_settings(bool on, std::string_view keys);

}  // namespace tovik::quick_search
