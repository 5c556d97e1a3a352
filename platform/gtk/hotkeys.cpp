// The hot-key service: system-wide key grabs on the X root window.

#include <algorithm>

#include "gtk_app.hpp"
#include "rules.hpp"
#include "xlib.hpp"

namespace tovik::platform::gtk {

namespace {

// The GDK display, its Xlib display and the root window on which the grabs are placed.
struct XTarget {
  GdkDisplay* gdk = nullptr;
  Display* display = nullptr;
  ::Window root = 0;
};

// Nothing when there is no default display or it is not an X11 one, since key grabs exist only on
// X.
std::optional<XTarget> x_target() {
  GdkDisplay* gdk = gdk_display_get_default();
  if (gdk == nullptr || !GDK_IS_X11_DISPLAY(gdk)) return std::nullopt;
  Display* display = gdk_x11_display_get_xdisplay(gdk);
  return XTarget{gdk, display, DefaultRootWindow(display)};
}

// The error trap's errors are discarded, so ungrabbing a variant the server never granted raises
// no X error.
void ungrab(const XTarget& x, unsigned keycode, unsigned mask) {
  gdk_x11_display_error_trap_push(x.gdk);
  XUngrabKey(x.display, static_cast<int>(keycode), mask, x.root);
  gdk_x11_display_error_trap_pop_ignored(x.gdk);
}

}  // namespace

// The checks run before any grab: main thread, known key code, X11 display, no duplicate, key
// present on this keyboard. Each failure before the grab loop leaves grabs_ and the server
// unchanged.
Status GtkApp::register_shortcut(const KeyChord& chord) {
  if (!on_main_thread()) return Failure{"shortcuts can only be registered on the main thread"};
  auto sym = keysym_for_code(chord.code);
  if (!sym) return Failure{"unknown key code '" + chord.code + "'"};
  auto x = x_target();
  if (!x) return Failure{"global shortcuts need an X11 display"};
  if (std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.chord == chord; })) {
    return Failure{"the shortcut is already registered"};
  }
  // A keycode of 0 means the current keymap has no key for this keysym.
  const KeyCode keycode = XKeysymToKeycode(x->display, *sym);
  if (keycode == 0) return Failure{"the key '" + chord.code + "' is not on this keyboard"};
  const unsigned mask = x_modifier_mask(chord.modifiers);

  // Every lock-key variant must be ours, or the chord would work only with Caps Lock and
  // Num Lock in one particular state. Another client's grab makes the server refuse
  // ours with BadAccess, which shows only once the request has been processed.
  std::vector<unsigned> grabbed;
  for (unsigned variant : kIgnoredModifierVariants) {
    gdk_x11_display_error_trap_push(x->gdk);
    XGrabKey(x->display, keycode, mask | variant, x->root, False, GrabModeAsync, GrabModeAsync);
    // Popping the trap waits for the server, so a BadAccess from this one grab is seen here,
    // before the next variant is tried.
    const int error = gdk_x11_display_error_trap_pop(x->gdk);
    if (error != 0) {
      // Rolls back the variants already grabbed, so a failed registration leaves none of this
      // chord's grabs in place.
      for (unsigned done : grabbed) ungrab(*x, keycode, mask | done);
      char text[128] = {};
      // One byte is held back so the text always ends in a NUL.
      XGetErrorText(x->display, error, text, sizeof text - 1);
      return Failure{std::string("the shortcut is taken by another program (") + text + ")"};
    }
    grabbed.push_back(variant);
  }

  // One filter on the root window serves every grab, so it is added with the first successful
  // registration only.
  if (!key_filter_added_) {
    gdk_window_add_filter(gdk_screen_get_root_window(gdk_display_get_default_screen(x->gdk)),
                          &GtkApp::key_filter, this);
    key_filter_added_ = true;
  }
  // Keycode and mask are kept so that key_filter and unregister_shortcut match without looking the
  // key up again.
  grabs_.push_back(Grab{chord, keycode, mask});
  return ok_status();
}

Status GtkApp::unregister_shortcut(const KeyChord& chord) {
  if (!on_main_thread()) return Failure{"shortcuts can only be unregistered on the main thread"};
  if (!keysym_for_code(chord.code)) return Failure{"unknown key code '" + chord.code + "'"};
  auto it =
      std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.chord == chord; });
  if (it == grabs_.end()) return Failure{"the shortcut is not registered"};
  auto x = x_target();
  if (!x) return Failure{"global shortcuts need an X11 display"};
  // Every lock-key variant is released; errors are ignored, so a grab the server already dropped
  // does not make this fail.
  for (unsigned variant : kIgnoredModifierVariants) ungrab(*x, it->keycode, it->mask | variant);
  grabs_.erase(it);
  return ok_status();
}

GdkFilterReturn GtkApp::key_filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const auto* event = static_cast<const XEvent*>(xevent);
  // Events other than key presses and releases pass on to GDK untouched.
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  std::optional<KeyChord> chord;
  if (event->type == KeyPress) {
    // A press matches only when its state, after chord_state, equals a grab's mask exactly on the
    // same keycode.
    const unsigned state = chord_state(key.state);
    auto it = std::find_if(app->grabs_.begin(), app->grabs_.end(), [&](const Grab& g) {
      return g.keycode == key.keycode && g.mask == state;
    });
    if (it == app->grabs_.end()) return GDK_FILTER_CONTINUE;
    chord = it->chord;
    // The chord is remembered by keycode so that the release can find it whatever modifiers are
    // down then.
    app->held_[key.keycode] = it->chord;
  } else {
    // The release belongs to the press that started the grab, whatever modifiers are
    // still down by then: people (and xdotool) often let go of them first.
    auto it = app->held_.find(key.keycode);
    if (it == app->held_.end()) return GDK_FILTER_CONTINUE;
    chord = it->second;
    app->held_.erase(it);
  }
  if (app->setup_.shortcut_handler) {
    app->setup_.shortcut_handler(
        app->handle(), *chord,
        event->type == KeyPress ? ShortcutState::Pressed : ShortcutState::Released);
  }
  // A matched key event is consumed, whether or not a shortcut handler is set.
  return GDK_FILTER_REMOVE;
}

}  // namespace tovik::platform::gtk
