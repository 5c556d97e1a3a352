// The start-up application of the saved setting.

#include "quick_search/startup.hpp"

#include <memory>
#include <string>

#include "quick_search/settings.hpp"
#include "quick_search/shortcut.hpp"

namespace tovik::quick_search {

QuickFields apply_quick_settings_at_startup(const platform::AppHandle& app) {
  LoadedSetting setting = load_quick_settings();
  QuickFields fields;
  fields.keys = setting.keys;
  fields.on = setting.on;  // stays on even when the shortcut cannot be used
  if (!setting.on) return fields;

  Result<KeyChord> chord = validate_shortcut(setting.keys);
  if (!chord) {
    fields.problem = chord.error();
    return fields;
  }
  if (!app->register_shortcut(chord.value())) {
    fields.problem = std::string(kShortcutTaken);
    return fields;
  }
  fields.registered = chord.value();
  return fields;
}

void start_quick_search(const platform::AppHandle& app) {
  app->manage(std::make_shared<QuickSearch>(apply_quick_settings_at_startup(app)));
}

}  // namespace tovik::quick_search
