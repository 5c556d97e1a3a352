#pragma once
// The platform the shell runs on: the application object with its state registry, the
// web-view window service, the main-thread event loop, the page-to-host command bridge
// and the hot-key service. The shell knows only these interfaces; a backend (GTK, or the
// in-memory fake of the tests) implements them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "tovik/asset_origin.hpp"
#include "tovik/key_chord.hpp"
#include "tovik/result.hpp"
#include "tovik/url.hpp"

namespace tovik::platform {

struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
struct CursorPosition {
  double x = 0;
  double y = 0;
};

// A monitor in physical pixels: its whole rectangle and its work area (without docks
// and panels).
struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;
  PhysicalSize work_size;
  double scale = 1.0;
};

class Window;
using WindowRef = std::shared_ptr<Window>;

// A handle to one window. It may outlive the window: operations on a window that is gone
// fail with an error. eval() and navigate() may be called from any thread; every other
// operation is for the main thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;

  // Runs a script in the page; its result is not reported.
  virtual Status eval(std::string script) = 0;
  virtual Status navigate(const url::Url& address) = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status destroy() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_title(std::string title) = 0;
  virtual Status set_inner_size(PhysicalSize size) = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status center() = 0;

  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  // The monitor the window is on; nullopt when there is none.
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  // Sizes in physical pixels, frame included (outer) or not (inner).
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
};

struct PageLoadEvent {
  enum class Kind { Started, Finished };
  WindowRef window;
  Kind kind = Kind::Started;
  std::optional<url::Url> address;  // nullopt when the page's address does not parse
};

// Where a new window starts: a page of our own asset server, by its path ("index.html"),
// or an external address.
struct AppPage {
  std::string path;
};
using StartAddress = std::variant<AppPage, url::Url>;

// Everything needed to create one window. Attributes start at the service's defaults.
struct WindowBuilder {
  std::string label;
  StartAddress start;
  std::optional<std::string> title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool skip_taskbar = false;
  bool focused = true;
  bool centered = false;
  bool always_on_top = false;
  // Extra web-engine switches, carried unchanged; the backend applies what it can.
  std::string browser_switches;
  // Runs at document start in the main frame.
  std::optional<std::string> initialization_script;

  // Asked, on the main thread, before each navigation with the parsed target;
  // false cancels. Targets that do not parse are refused without asking.
  std::function<bool(const url::Url&)> on_navigation;
  std::function<void(const PageLoadEvent&)> on_page_load;
  std::function<void(const WindowRef&, const std::string& title)> on_title_changed;
};

// The answer channel of one page-to-host call.
class CommandResponder {
 public:
  virtual ~CommandResponder() = default;
  // Resolves the page's promise with null. Any thread; only the first answer counts.
  virtual void resolve_null() = 0;
  // Rejects the page's promise with the text. Any thread; only the first answer counts.
  virtual void reject(std::string text) = 0;
};

// One call through the bridge, already admitted by the grant.
struct CommandCall {
  std::string name;
  // The window whose one web view made the call; null when the web view is not the sole
  // web view of a window of its own.
  WindowRef window;
  std::shared_ptr<CommandResponder> responder;
};

enum class ShortcutState { Pressed, Released };

// Run events that reach the application's run callback.
struct RunEvent {
  enum class Kind { Ready, WindowDestroyed, WindowFocused, WindowUnfocused, Other };
  Kind kind = Kind::Other;
  std::string label;  // the window's label for window events
};

// The running application. Handles are shared; every method may be called from any
// thread unless it says otherwise.
class App : public std::enable_shared_from_this<App> {
 public:
  virtual ~App() = default;

  // Runs the task on the main thread, in posting order. Called on the main thread it
  // runs the task at once. Fails when the event loop has ended.
  virtual Status post(std::function<void()> task) = 0;

  // Main thread only.
  virtual WindowRef window(std::string_view label) = 0;
  virtual Result<WindowRef> build_window(WindowBuilder builder) = 0;
  virtual Result<CursorPosition> cursor_position() = 0;
  // The monitor whose rectangle holds the point; nullopt when none does.
  virtual Result<std::optional<Monitor>> monitor_from_point(double x, double y) = 0;

  // The forms of the asset server's origin that this backend serves; fixed for the run.
  virtual AssetOrigins served_asset_origins() const = 0;

  // The hot-key service. Main thread only.
  virtual Status register_shortcut(const KeyChord& chord) = 0;
  virtual Status unregister_shortcut(const KeyChord& chord) = 0;

  // State registry: one object per type.
  template <typename T>
  std::shared_ptr<T> state() {
    return std::static_pointer_cast<T>(find_state(std::type_index(typeid(T))));
  }
  // False when an object of that type is already registered.
  template <typename T>
  bool manage(std::shared_ptr<T> object) {
    return add_state(std::type_index(typeid(T)), std::move(object));
  }

 protected:
  virtual std::shared_ptr<void> find_state(std::type_index type) = 0;
  virtual bool add_state(std::type_index type, std::shared_ptr<void> object) = 0;
};

using AppHandle = std::shared_ptr<App>;

// Objects for the state registry, each under its type.
using StateList = std::vector<std::pair<std::type_index, std::shared_ptr<void>>>;

// What the shell registers before the application is built.
struct AppSetup {
  // States registered on the fresh builder, in order.
  StateList states;
  // The command handler of the bridge; returns whether it took the call.
  std::function<bool(const AppHandle&, CommandCall)> command_handler;
  // The hot-key service's handler for every press and release of our chords.
  std::function<void(const AppHandle&, const KeyChord&, ShortcutState)> shortcut_handler;
  std::function<void(const AppHandle&, const std::string& menu_id)> menu_listener;
  // Runs once on the main thread when the loop is ready, before the run callback sees it.
  std::function<Status(const AppHandle&)> setup;
  std::function<void(const AppHandle&, const RunEvent&)> run_callback;

  template <typename T>
  void manage(std::shared_ptr<T> object) {
    states.emplace_back(std::type_index(typeid(T)), std::move(object));
  }
};

}  // namespace tovik::platform
