// The GTK backend on a real X server: an Xvfb that this program starts for itself, so a
// missing Xvfb fails every test rather than skipping it. Key grabs as other X clients see
// them, chords pressed through XTEST, the requests that the asset server answers for the
// web engine, and where a centred window lands.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gtk_app.hpp"
#include "rules.hpp"

// Last: Xlib's macros (Status, None) collide with our names.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "xlib.hpp"

extern char** environ;

namespace tovik {
// Readable failures: a chord as the shell writes it.
void PrintTo(const KeyChord& chord, std::ostream* out) {
  *out << (chord.has(kControl) ? "Control+" : "") << (chord.has(kAlt) ? "Alt+" : "")
       << (chord.has(kShift) ? "Shift+" : "") << (chord.has(kSuper) ? "Super+" : "") << chord.code;
}
namespace platform {
void PrintTo(ShortcutState state, std::ostream* out) {
  *out << (state == ShortcutState::Pressed ? "pressed" : "released");
}
void PrintTo(const PhysicalPosition& at, std::ostream* out) {
  *out << at.x << "," << at.y;
}
}  // namespace platform
}  // namespace tovik

namespace tovik::platform::gtk {
namespace {

constexpr int kScreenWidth = 1000;
constexpr int kScreenHeight = 800;
constexpr const char* kServedTitle = "served";

// The four lock-key states a chord can be pressed in, as X reports them: none, Caps Lock,
// Num Lock, both. Written out here rather than taken from the backend, so that a variant
// the backend forgets shows.
constexpr unsigned kLockStates[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

std::shared_ptr<GtkApp> g_app;
std::vector<std::pair<KeyChord, ShortcutState>> g_shortcut_events;

// Runs the event loop until the condition holds; false when it still does not after 20 s.
bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

Display* our_display() {
  return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

// Why the X server or the application is not there; empty once both are up.
std::string g_not_started = "the test environment did not run";

// The program's own X server and the backend's application object on it, for the whole
// run. The application lives as long as the server: its key filter stays on the root
// window once added. A failure here is reported by every test that needs the display
// (a failed environment would read as a skip).
class XServerWithApp : public ::testing::Environment {
 public:
  void SetUp() override { g_not_started = start(); }

  void TearDown() override {
    g_app.reset();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!home_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(home_, ignored);
    }
  }

 private:
  std::string start() {
    if (std::string failed = start_xvfb(); !failed.empty()) return failed;
    std::string home =
        (std::filesystem::temp_directory_path() / "tovik-display-test-XXXXXX").string();
    if (mkdtemp(home.data()) == nullptr) return "no temporary folder";
    home_ = home;
    // Whatever GTK and the web engine keep for the user goes here, never into the user's
    // own folders.
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home_ / "state").c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    // A desktop's scaling would change every size and place the tests measure.
    unsetenv("GDK_SCALE");
    unsetenv("GDK_DPI_SCALE");
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return "the display of Xvfb does not open";

    auto context = std::make_shared<Context>();
    context->config.identifier = "tovik-display-test";
    context->serve_asset = [](std::string_view path) -> std::optional<AssetResponse> {
      if (path != "/index.html") return std::nullopt;
      return AssetResponse{"/index.html",
                           "<!DOCTYPE html><title>" + std::string(kServedTitle) + "</title>",
                           "text/html", std::nullopt};
    };
    AppSetup setup;
    setup.shortcut_handler = [](const AppHandle&, const KeyChord& chord, ShortcutState state) {
      g_shortcut_events.emplace_back(chord, state);
    };
    auto app = std::make_shared<GtkApp>(std::move(setup), std::move(context));
    if (const Status init = app->init(); !init.ok()) return init.error();
    g_app = std::move(app);
    return "";
  }

  // Xvfb picks a free display itself and writes its number once it takes clients.
  std::string start_xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen =
        std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          screen.c_str(), "-nolisten",  "tcp",      nullptr};
    // The server ends with this program, also when that crashes: asked to end, it removes
    // its lock file and socket from /tmp, which a killed server would leave there.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int null_device = open("/dev/null", O_WRONLY);
      dup2(null_device, 1);
      dup2(null_device, 2);
      execvp("Xvfb", const_cast<char**>(argv));
      _exit(127);
    }
    const int spawned = pid_ < 0 ? errno : 0;
    close(fds[1]);
    if (spawned != 0) {
      pid_ = 0;
      close(fds[0]);
      return std::string("Xvfb does not start: ") + std::strerror(spawned);
    }
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return "Xvfb named no display";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return "";
  }

  pid_t pid_ = 0;
  std::filesystem::path home_;
};

[[maybe_unused]] const auto* const g_server =
    ::testing::AddGlobalTestEnvironment(new XServerWithApp);

Display* g_other_display = nullptr;
int g_other_error = 0;
XErrorHandler g_gdk_error_handler = nullptr;

int note_other_error(Display* display, XErrorEvent* error) {
  if (display == g_other_display) {
    g_other_error = error->error_code;
    return 0;
  }
  return g_gdk_error_handler != nullptr ? g_gdk_error_handler(display, error) : 0;
}

// Another X client on the same server, as any other program of the desktop is.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool connected() const { return display_ != nullptr; }

  // Whether the server lets this client grab the key with exactly these modifiers; a
  // grab of someone else's is refused with BadAccess.
  bool grab(KeySym key, unsigned modifiers) {
    // What the backend asked for reaches the server first, as the event loop flushes it
    // on its next turn.
    XSync(our_display(), False);
    g_other_display = display_;
    g_other_error = 0;
    g_gdk_error_handler = XSetErrorHandler(note_other_error);
    XGrabKey(display_, XKeysymToKeycode(display_, key), modifiers, DefaultRootWindow(display_),
             False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(g_gdk_error_handler);
    return g_other_error == 0;
  }

  void ungrab(KeySym key, unsigned modifiers) {
    XUngrabKey(display_, XKeysymToKeycode(display_, key), modifiers, DefaultRootWindow(display_));
    XSync(display_, False);
  }

  // For each lock-key state of the chord (kLockStates): whether this client could grab
  // it. A grab that succeeds is let go at once.
  std::vector<bool> free_lock_states(KeySym key, unsigned modifiers) {
    std::vector<bool> free;
    for (unsigned lock : kLockStates) {
      free.push_back(grab(key, modifiers | lock));
      if (free.back()) ungrab(key, modifiers | lock);
    }
    return free;
  }

  // Presses the keys in order through XTEST and lets go of them in reverse.
  void tap(const std::vector<KeySym>& keys) {
    for (KeySym key : keys) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, 0);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, 0);
    }
    XSync(display_, False);
  }

 private:
  Display* display_;
};

// A chord as the shell names it, and as X sees it.
struct XChord {
  const char* name;
  KeyChord chord;
  KeySym key;
  unsigned modifiers;
  std::vector<KeySym> keys;  // what a person holds down, the key last
};

const XChord kControlAltK{"Control+Alt+KeyK",
                          {kControl | kAlt, "KeyK"},
                          XK_k,
                          ControlMask | Mod1Mask,
                          {XK_Control_L, XK_Alt_L, XK_k}};
const XChord kControlAltJ{"Control+Alt+KeyJ",
                          {kControl | kAlt, "KeyJ"},
                          XK_j,
                          ControlMask | Mod1Mask,
                          {XK_Control_L, XK_Alt_L, XK_j}};
const XChord kSuperAltL{"Super+Alt+KeyL",
                        {kSuper | kAlt, "KeyL"},
                        XK_l,
                        Mod4Mask | Mod1Mask,
                        {XK_Super_L, XK_Alt_L, XK_l}};

const std::vector<bool> kAllFree(4, true);
const std::vector<bool> kAllTaken(4, false);

using Events = std::vector<std::pair<KeyChord, ShortcutState>>;

Events press_and_release(const KeyChord& chord) {
  return {{chord, ShortcutState::Pressed}, {chord, ShortcutState::Released}};
}

// Taps the keys, then the keys of a chord that is registered, and returns what the
// handler saw up to that chord's release. Events arrive in order, so whatever the first
// keys were going to bring has arrived by then.
Events tap_then_mark(OtherClient& other, const std::vector<KeySym>& keys, const XChord& mark) {
  g_shortcut_events.clear();
  other.tap(keys);
  other.tap(mark.keys);
  const Events marked = press_and_release(mark.chord);
  pump_until([&] {
    return g_shortcut_events.size() >= 2 &&
           Events(g_shortcut_events.end() - 2, g_shortcut_events.end()) == marked;
  });
  return g_shortcut_events;
}

class GtkHotKeysOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_app) << g_not_started;
    ASSERT_TRUE(other_.connected());
    ASSERT_TRUE(third_.connected());
  }

  OtherClient other_;
  OtherClient third_;
};

TEST_F(GtkHotKeysOnX, ARegisteredChordIsOursInEveryLockStateUntilGivenBack) {
  ASSERT_TRUE(g_app->register_shortcut(kControlAltK.chord).ok());
  EXPECT_EQ(other_.free_lock_states(kControlAltK.key, kControlAltK.modifiers), kAllTaken);

  // A changed shortcut: the new chord is registered, then the old one given back.
  ASSERT_TRUE(g_app->register_shortcut(kControlAltJ.chord).ok());
  ASSERT_TRUE(g_app->unregister_shortcut(kControlAltK.chord).ok());
  EXPECT_EQ(other_.free_lock_states(kControlAltK.key, kControlAltK.modifiers), kAllFree);
  EXPECT_EQ(other_.free_lock_states(kControlAltJ.key, kControlAltJ.modifiers), kAllTaken);
  // The old chord pressed now belongs to whoever has the focus: the handler hears only
  // the chord still registered.
  EXPECT_EQ(tap_then_mark(other_, kControlAltK.keys, kControlAltJ),
            press_and_release(kControlAltJ.chord));

  // Quick search turned off: the last chord given back too.
  ASSERT_TRUE(g_app->unregister_shortcut(kControlAltJ.chord).ok());
  EXPECT_EQ(other_.free_lock_states(kControlAltJ.key, kControlAltJ.modifiers), kAllFree);
  EXPECT_FALSE(g_app->unregister_shortcut(kControlAltJ.chord).ok());

  // Turned on again with the first chord: nothing of the earlier grab is left in the way.
  ASSERT_TRUE(g_app->register_shortcut(kControlAltK.chord).ok());
  EXPECT_EQ(other_.free_lock_states(kControlAltK.key, kControlAltK.modifiers), kAllTaken);
  ASSERT_TRUE(g_app->unregister_shortcut(kControlAltK.chord).ok());
}

TEST_F(GtkHotKeysOnX, ARefusedRegistrationLeavesNoLockStateGrabbed) {
  const XChord& c = kControlAltK;
  for (std::size_t held = 0; held < std::size(kLockStates); ++held) {
    SCOPED_TRACE("another client holds lock state " + std::to_string(held));
    ASSERT_TRUE(other_.grab(c.key, c.modifiers | kLockStates[held]));

    const Status refused = g_app->register_shortcut(c.chord);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("taken by another program"), std::string::npos)
        << refused.error();
    // A third client finds every other lock state free: we kept none of those we got
    // before the refusal.
    std::vector<bool> expected = kAllFree;
    expected[held] = false;
    EXPECT_EQ(third_.free_lock_states(c.key, c.modifiers), expected);

    // Once the other client lets go, the chord can be ours.
    other_.ungrab(c.key, c.modifiers | kLockStates[held]);
    ASSERT_TRUE(g_app->register_shortcut(c.chord).ok());
    ASSERT_TRUE(g_app->unregister_shortcut(c.chord).ok());
  }
}

struct LockKeys {
  const char* name;
  std::vector<KeySym> keys;
};

TEST_F(GtkHotKeysOnX, PressesReachTheHandlerWithSuperAndWhateverLockKeysAreOn) {
  const XChord chords[] = {
      kControlAltK,
      kSuperAltL,
      {"Super+Shift+Digit1",
       {kSuper | kShift, "Digit1"},
       XK_1,
       Mod4Mask | ShiftMask,
       {XK_Super_L, XK_Shift_L, XK_1}},
      {"Control+Shift+F12",
       {kControl | kShift, "F12"},
       XK_F12,
       ControlMask | ShiftMask,
       {XK_Control_L, XK_Shift_L, XK_F12}},
  };
  const LockKeys locks[] = {
      {"no lock key", {}},
      {"Caps Lock", {XK_Caps_Lock}},
      {"Num Lock", {XK_Num_Lock}},
      {"Caps Lock and Num Lock", {XK_Caps_Lock, XK_Num_Lock}},
  };
  for (const XChord& c : chords) {
    ASSERT_TRUE(g_app->register_shortcut(c.chord).ok()) << c.name;
    for (const LockKeys& lock : locks) {
      // A tap of a lock key turns it on, the next one off again.
      for (KeySym key : lock.keys) other_.tap({key});
      g_shortcut_events.clear();
      other_.tap(c.keys);
      pump_until([] { return g_shortcut_events.size() >= 2; });
      EXPECT_EQ(g_shortcut_events, press_and_release(c.chord)) << c.name << ", " << lock.name;
      for (KeySym key : lock.keys) other_.tap({key});
    }
    ASSERT_TRUE(g_app->unregister_shortcut(c.chord).ok()) << c.name;
  }
}

struct AssetCase {
  const char* uri;
  std::optional<std::string> failure;  // nullopt: the page is served
};

TEST(GtkAssetServerOnX, AnswersOnlyForItsOwnHost) {
  ASSERT_TRUE(g_app) << g_not_started;
  const AssetCase cases[] = {
      {"tovik://localhost/index.html", std::nullopt},
      {"tovik://other/index.html", "unknown asset host"},
      {"tovik://localhost/missing.html", "asset not found"},
  };
  for (const AssetCase& c : cases) {
    auto title = std::make_shared<std::string>();
    WindowBuilder b;
    b.label = "asset";
    b.start = *url::parse(c.uri);
    b.visible = false;
    b.on_title_changed = [title](const WindowRef&, const std::string& now) { *title = now; };
    auto built = g_app->build_window(std::move(b));
    ASSERT_TRUE(built.ok()) << built.error();
    auto window = std::static_pointer_cast<GtkWindowHandle>(built.value());

    std::optional<std::string> failure;
    const auto on_failed =
        +[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer seen) -> gboolean {
      auto* failure = static_cast<std::optional<std::string>*>(seen);
      if (!*failure) *failure = error->message;
      return TRUE;  // no error page
    };
    g_signal_connect(window->view(), "load-failed", G_CALLBACK(on_failed), &failure);
    EXPECT_TRUE(pump_until([&] { return failure || *title == kServedTitle; })) << c.uri;
    g_signal_handlers_disconnect_by_data(window->view(), &failure);
    EXPECT_EQ(failure, c.failure) << c.uri;
    if (!c.failure) {
      EXPECT_EQ(*title, kServedTitle) << c.uri;
    }
    ASSERT_TRUE(window->destroy().ok());
  }
}

// The window's top-left corner in root coordinates, as the X server has it.
PhysicalPosition x_position(GtkWindowHandle& window) {
  GdkWindow* gdk = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(window.view())));
  int x = 0;
  int y = 0;
  ::Window child = 0;
  XSync(our_display(), False);
  XTranslateCoordinates(our_display(), GDK_WINDOW_XID(gdk), DefaultRootWindow(our_display()), 0, 0,
                        &x, &y, &child);
  return {x, y};
}

TEST(GtkWindowOnX, CentringPutsTheWindowInTheMiddleOfTheWorkArea) {
  ASSERT_TRUE(g_app) << g_not_started;
  WindowBuilder b;
  b.label = "centred";
  b.start = AppPage{"index.html"};
  b.inner_size = LogicalSize{400, 300};
  b.decorations = false;
  b.focused = false;
  auto built = g_app->build_window(std::move(b));
  ASSERT_TRUE(built.ok()) << built.error();
  auto window = std::static_pointer_cast<GtkWindowHandle>(built.value());

  // No window manager: no frame, and the work area is the whole 1000 x 800 screen.
  ASSERT_TRUE(window->center().ok());
  const PhysicalPosition centred{(kScreenWidth - 400) / 2, (kScreenHeight - 300) / 2};
  pump_until([&] { return x_position(*window) == centred; });
  EXPECT_EQ(x_position(*window), centred);
  ASSERT_TRUE(window->destroy().ok());
}

}  // namespace
}  // namespace tovik::platform::gtk
