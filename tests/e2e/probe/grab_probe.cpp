// Another X client for the end-to-end tests: it tries the key grabs that the shell's
// shortcut needs, as any other program of the desktop could.
//
//   grab_probe check MODIFIERS KEY        one line per lock-key state of the chord, "none",
//                                         "lock", "numlock" and "lock+numlock", each
//                                         followed by "free" or "taken"; a free one is
//                                         let go at once
//   grab_probe hold MODIFIERS KEY STATE   grabs the chord in that one lock-key state,
//                                         prints "held" and keeps it until its standard
//                                         input closes
//
// MODIFIERS: "control", "alt", "shift" and "super" joined by "+"; KEY: an X keysym name
// ("k", "F5"). Exit code 2 for a usage error, 1 when the display does not open or a hold is
// refused.

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct LockState {
  const char* name;
  unsigned mask;
};

constexpr LockState kLockStates[] = {
    {"none", 0}, {"lock", LockMask}, {"numlock", Mod2Mask}, {"lock+numlock", LockMask | Mod2Mask}};

int g_error = 0;

int note_error(Display*, XErrorEvent* error) {
  g_error = error->error_code;
  return 0;
}

bool parse_modifiers(std::string_view words, unsigned& mask) {
  mask = 0;
  while (!words.empty()) {
    const std::size_t plus = words.find('+');
    const std::string_view word = words.substr(0, plus);
    if (word == "control") {
      mask |= ControlMask;
    } else if (word == "alt") {
      mask |= Mod1Mask;
    } else if (word == "shift") {
      mask |= ShiftMask;
    } else if (word == "super") {
      mask |= Mod4Mask;
    } else {
      return false;
    }
    words = plus == std::string_view::npos ? std::string_view() : words.substr(plus + 1);
  }
  return true;
}

// Whether the server gives us the grab; someone else's grab makes it answer BadAccess.
bool grab(Display* display, int keycode, unsigned mask) {
  g_error = 0;
  XGrabKey(display, keycode, mask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  return g_error == 0;
}

int usage() {
  std::fprintf(stderr, "usage: grab_probe check MODIFIERS KEY | hold MODIFIERS KEY STATE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string_view mode = argv[1];
  unsigned modifiers = 0;
  if (!parse_modifiers(argv[2], modifiers)) return usage();
  const KeySym key = XStringToKeysym(argv[3]);
  if (key == NoSymbol) return usage();
  const LockState* held = nullptr;
  if (mode == "hold") {
    if (argc != 5) return usage();
    for (const LockState& state : kLockStates) {
      if (std::strcmp(argv[4], state.name) == 0) held = &state;
    }
    if (held == nullptr) return usage();
  } else if (mode != "check" || argc != 4) {
    return usage();
  }

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "grab_probe: the display does not open\n");
    return 1;
  }
  XSetErrorHandler(note_error);
  const int keycode = XKeysymToKeycode(display, key);
  if (keycode == 0) {
    std::fprintf(stderr, "grab_probe: %s is not on the keyboard\n", argv[3]);
    return 1;
  }

  if (held != nullptr) {
    if (!grab(display, keycode, modifiers | held->mask)) {
      std::fprintf(stderr, "grab_probe: the grab was refused\n");
      return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
  } else {
    for (const LockState& state : kLockStates) {
      const unsigned mask = modifiers | state.mask;
      const bool free = grab(display, keycode, mask);
      if (free) {
        XUngrabKey(display, keycode, mask, DefaultRootWindow(display));
        XSync(display, False);
      }
      std::printf("%s %s\n", state.name, free ? "free" : "taken");
    }
  }
  XCloseDisplay(display);
  return 0;
}
