// The requests of the core page (hide, state, off, set) and the state pushed back to it.

#include "quick_search/actions.hpp"

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "quick_search/quick_window.hpp"
#include "quick_search/settings.hpp"
#include "quick_search/shortcut.hpp"
#include "quick_search/state.hpp"
#include "shell/page_scripts.hpp"

namespace tovik::quick_search {
namespace {

using platform::AppHandle;

// Off: saves first, so a failed save leaves the shortcut working as the page sees it.
void turn_off(const AppHandle& app, QuickSearch& quick) {
  auto fields = quick.fields.lock();
  if (fields.broken()) return;
  Status saved = save_quick_settings(false, fields->keys);
  if (!saved) {
    fields->problem = saved.error();
    return;
  }
  if (fields->registered) (void)app->unregister_shortcut(*fields->registered);
  fields->registered.reset();
  fields->on = false;
  fields->problem.reset();
}

// Set: the new chord is registered before the save and given back if the save fails, so
// the earlier chord keeps working until the new one is in place.
void set_shortcut(const AppHandle& app, QuickSearch& quick, const std::string& keys) {
  auto fields = quick.fields.lock();
  if (fields.broken()) return;

  Result<KeyChord> validated = validate_shortcut(keys);
  if (!validated) {
    fields->problem = validated.error();
    return;
  }
  const KeyChord& chord = validated.value();

  const bool already_registered = fields->registered && *fields->registered == chord;
  if (!already_registered && !app->register_shortcut(chord)) {
    fields->problem = std::string(kShortcutTaken);
    return;
  }

  Status saved = save_quick_settings(true, keys);
  if (!saved) {
    if (!already_registered) (void)app->unregister_shortcut(chord);
    fields->problem = saved.error();
    return;
  }

  if (fields->registered && *fields->registered != chord) {
    (void)app->unregister_shortcut(*fields->registered);
  }
  fields->keys = keys;
  fields->registered = chord;
  fields->on = true;
  fields->problem.reset();
}

void push_state(const AppHandle& app, QuickSearch* quick) {
  platform::WindowRef main = app->window("main");
  if (!main || !quick) return;
  std::string keys;
  std::optional<std::string> problem;
  bool on = false;
  {
    auto fields = quick->fields.lock();
    if (fields.broken()) return;
    keys = fields->keys;
    problem = fields->problem;
    on = fields->registered.has_value();
  }
  (void)main->eval(quick_state_script(keys, problem, on));
}

}  // namespace

std::string quick_state_script(const std::string& keys, const std::optional<std::string>& problem,
                               bool on) {
  std::string script = "window.__tovikQuickSearchState && window.__tovikQuickSearchState({on: ";
  script += on ? "true" : "false";
  script += ", keys: ";
  script += shell::js_string_literal(keys);
  script += ", problem: ";
  script += problem ? shell::js_string_literal(*problem) : "null";
  script += "})";
  return script;
}

void run_quick_action(const AppHandle& app, QuickAction action) {
  if (std::holds_alternative<Hide>(action)) {
    hide_quick_window(app);
    return;
  }
  std::shared_ptr<QuickSearch> quick = app->state<QuickSearch>();
  if (quick) {
    if (std::holds_alternative<Off>(action)) {
      turn_off(app, *quick);
    } else if (auto* set = std::get_if<Set>(&action)) {
      set_shortcut(app, *quick, set->keys);
    }
  }
  push_state(app, quick.get());
}

}  // namespace tovik::quick_search
