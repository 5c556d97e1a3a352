#pragma once
// Quick search: the opt-in system-wide shortcut, its settings file and the quick window.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/guarded.hpp"
#include "tovik/app.hpp"
#include "tovik/key_chord.hpp"
#include "tovik/result.hpp"

namespace tovik::quick_search {

inline constexpr std::string_view kDefaultKeys = "Control+Alt+KeyP";
inline constexpr std::string_view kSaveFailed = "Tovik couldn't save this setting.";
inline constexpr std::string_view kShortcutTaken =
    "Another app or your system already uses this shortcut. Choose another one.";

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

// One request of the core page. Set carries the shortcut text (at most 64 characters).
struct Hide {};
struct State {};
struct Off {};
struct Set {
  std::string keys;
};
using QuickAction = std::variant<Hide, State, Off, Set>;

struct QuickFields {
  std::string keys;
  std::optional<std::string> problem;
  std::optional<KeyChord> registered;
  bool on = false;
};
// The process-wide quick-search state, registered with the application by the setup hook.
struct QuickSearch {
  QuickSearch() = default;
  explicit QuickSearch(QuickFields initial) : fields(std::move(initial)) {}
  Guarded<QuickFields> fields;
};

struct LoadedSetting {
  std::string keys;
  bool on = false;
};

std::string quick_settings_path();
LoadedSetting load_quick_settings();
Status save_quick_settings(bool on, std::string_view keys);
// The start-up application of the saved setting: validates and registers when on.
QuickFields apply_quick_settings_at_startup(const platform::AppHandle& app);

// The shortcut grammar and its validation. Validation also refuses, as unreadable, a text
// holding a line feed: the settings line could not store it as it is.
std::optional<KeyChord> parse_shortcut(std::string_view text);
Result<KeyChord> validate_shortcut(std::string_view text);

void run_quick_action(const platform::AppHandle& app, QuickAction action);
// The script that hands the page the state it shows.
std::string quick_state_script(const std::string& keys, const std::optional<std::string>& problem,
                               bool on);

// The quick window.
inline constexpr std::string_view kQuickLabel = "quick";
inline constexpr std::string_view kQuickTitle = "Tovik Quick Search";
inline constexpr std::string_view kQuickInitScript = "window.__tovikQuick = true;";
inline constexpr std::string_view kQuickShownHook =
    "window.__tovikQuickSearch && window.__tovikQuickSearch()";
void open_quick_window(const platform::AppHandle& app);
void place_quick_window(const platform::AppHandle& app, const platform::WindowRef& window);
void hide_quick_window(const platform::AppHandle& app);
void on_quick_title_changed(const platform::WindowRef& window, const std::string& title);
// Where a window of the given outer size goes on a monitor: centred across, a third down.
platform::PhysicalPosition quick_window_position(const platform::Monitor& monitor,
                                                 platform::PhysicalSize outer);

void on_quick_shortcut(const platform::AppHandle& app, const KeyChord& chord,
                       platform::ShortcutState state);
void open_quick_after_ticket(platform::AppHandle app, void (*open)(const platform::AppHandle&));
void arm_focus_guard();
void on_run_event(const platform::AppHandle& app, const platform::RunEvent& event);

// The monotonic clock the focus guard reads; tests may replace it.
using Clock = std::chrono::steady_clock;
void set_focus_guard_clock_for_tests(Clock::time_point (*now)());

// How long after a show or open the quick window gets the focus back once.
inline constexpr std::chrono::nanoseconds kFocusGuardSpan =
    std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000);
// The pending deadline of the focus guard, if any.
extern Guarded<std::optional<Clock::time_point>> FOCUS_GUARD;

}  // namespace tovik::quick_search
