// The application object over the GLib main loop: start-up, the post queue, window
// bookkeeping, monitors and the pointer.

#include <cstdio>
#include <string>
#include <utility>

#include "gtk_app.hpp"
#include "rules.hpp"
#include "tovik/asset_origin.hpp"
#include "tovik/runtime.hpp"

namespace tovik::platform::gtk {

namespace {

// One scale for all points: monitor 0's factor, or 1 when there is no display or no monitor.
int display_scale() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || gdk_display_get_n_monitors(display) == 0) return 1;
  // GDK on X11 has one scale for the whole screen.
  return gdk_monitor_get_scale_factor(gdk_display_get_monitor(display, 0));
}

}  // namespace

Monitor monitor_info(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  Monitor info;
  // GDK reports logical units; multiplying by the scale gives physical pixels, so a 1920 x 1080
  // monitor at scale 2 is 3840 x 2160.
  info.position = {geometry.x * scale, geometry.y * scale};
  info.size = {static_cast<std::uint32_t>(geometry.width * scale),
               static_cast<std::uint32_t>(geometry.height * scale)};
  info.work_position = {work.x * scale, work.y * scale};
  info.work_size = {static_cast<std::uint32_t>(work.width * scale),
                    static_cast<std::uint32_t>(work.height * scale)};
  info.scale = scale;
  return info;
}

// Base classes initialize before members, so the states are moved out to AppBase before the rest
// of setup is moved into setup_.
GtkApp::GtkApp(AppSetup setup, std::shared_ptr<const Context> context)
    : AppBase(std::exchange(setup.states, {})),
      setup_(std::move(setup)),
      context_(std::move(context)) {}

GtkApp::~GtkApp() {
  // Each object is released only if init() got as far as making it.
  if (icon_ != nullptr) g_object_unref(icon_);
  if (web_context_ != nullptr) g_object_unref(web_context_);
  if (data_manager_ != nullptr) g_object_unref(data_manager_);
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

Status GtkApp::init() {
  const std::string& id = context_->config.identifier;
  // Website data and cache live under the user's data and cache directories, in a folder named by
  // the app identifier.
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  data_manager_ = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                  "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager_);

  // Our pages are a secure context, as pages from localhost would be.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  const std::string scheme(kAssetScheme);
  // The scheme is marked secure and then served by serve_asset, with this app as the handler's
  // data.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), &GtkApp::serve_asset, this,
                                         nullptr);

  // The icon is used only when each side is 1 to 4096 and the buffer holds exactly 4 bytes per
  // pixel, e.g. 1024 bytes for 16 x 16; otherwise icon_ stays null.
  if (const auto& image = context_->window_icon;
      image && image->width > 0 && image->height > 0 && image->width <= 4096 &&
      image->height <= 4096 &&
      image->rgba.size() == std::size_t{image->width} * image->height * 4) {
    GBytes* bytes = g_bytes_new(image->rgba.data(), image->rgba.size());
    icon_ = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image->width),
        static_cast<int>(image->height), static_cast<int>(image->width * 4));
    // The pixbuf keeps its own reference to the bytes, so this one can be dropped.
    g_bytes_unref(bytes);
  }
  loop_ = g_main_loop_new(nullptr, FALSE);
  return ok_status();
}

void GtkApp::apply_browser_switches(const std::string& switches) {
  // The switch text is the other engine's command line. Of it, only "connect directly"
  // has a meaning here; WebKit does no background networking or component updates.
  std::size_t pos = 0;
  // Tokens are split on single spaces and compared whole; empty tokens from repeated spaces match
  // nothing.
  while (pos < switches.size()) {
    std::size_t end = switches.find(' ', pos);
    if (end == std::string::npos) end = switches.size();
    if (std::string_view(switches).substr(pos, end - pos) == "--no-proxy-server") {
      // The setting stays on the data manager for later windows; nothing here turns it off again.
      webkit_website_data_manager_set_network_proxy_settings(
          data_manager_, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    }
    pos = end + 1;
  }
}

int GtkApp::run() {
  // Setup runs as an idle callback, so it runs inside the loop once the loop starts.
  g_idle_add_full(G_PRIORITY_DEFAULT, &GtkApp::run_setup, this, nullptr);
  g_main_loop_run(loop_);
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    // Set under the lock so any later post fails instead of queuing a task nobody will run.
    ended_ = true;
    dropped.swap(queue_);
  }
  // Tasks that never ran are released here, on the main thread.
  dropped.clear();
  return exit_code_;
}

gboolean GtkApp::run_setup(gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  AppHandle handle = app->handle();
  if (app->setup_.setup) {
    Status status = app->setup_.setup(handle);
    if (!status.ok()) {
      std::string line =
          "Failed to setup app: error encountered during setup hook: " + status.error() + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      app->exit_code_ = 101;
      // On a failed hook the loop ends with code 101 and Ready is never dispatched.
      g_main_loop_quit(app->loop_);
      return G_SOURCE_REMOVE;
    }
  }
  app->dispatch(RunEvent{RunEvent::Kind::Ready, {}});
  return G_SOURCE_REMOVE;
}

void GtkApp::dispatch(RunEvent event) {
  if (setup_.run_callback) setup_.run_callback(handle(), event);
}

Status GtkApp::post(std::function<void()> task) {
  if (on_main_thread()) {
    {
      std::lock_guard lock(queue_mutex_);
      // The lock is dropped before task() runs, so the task can itself post without deadlock.
      if (ended_) return Failure{"the event loop has ended"};
    }
    task();
    return ok_status();
  }
  std::lock_guard lock(queue_mutex_);
  if (ended_) return Failure{"the event loop has ended"};
  queue_.push_back(std::move(task));
  // Only one drain is scheduled at a time; further posts join the queue it will take.
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    // Our own queue rather than one idle source per task: the order is then the posting
    // order by construction, and a worker never runs a task itself while the loop is not
    // holding the context.
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkApp::drain_queue, this, nullptr);
  }
  return ok_status();
}

gboolean GtkApp::drain_queue(gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(app->queue_mutex_);
    batch.swap(app->queue_);
    // Cleared with the swap, so a post during this batch schedules a new drain rather than being
    // left waiting.
    app->drain_scheduled_ = false;
  }
  // Tasks run outside the lock; worker posts made meanwhile wait for the next drain, while
  // main-thread posts run at once.
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

WindowRef GtkApp::window(std::string_view label) {
  auto it = windows_.find(label);
  // Unknown labels give a null reference, not a failure.
  return it == windows_.end() ? nullptr : it->second;
}

Result<WindowRef> GtkApp::build_window(WindowBuilder builder) {
  if (!on_main_thread()) {
    return Failure{"windows can only be built on the main thread"};
  }
  // A label is refused while a window holds it; window_destroyed frees it.
  if (windows_.contains(builder.label)) {
    return Failure{"a window with label '" + builder.label + "' already exists"};
  }
  const std::string uri = start_uri(builder.start);
  apply_browser_switches(builder.browser_switches);
  auto window = std::make_shared<GtkWindowHandle>(
      std::static_pointer_cast<GtkApp>(shared_from_this()), builder);
  // Every window shows the same core, so one web process serves them all: a later view is
  // made a related view of a live one. The first window starts the process.
  WebKitWebView* related = nullptr;
  // Any live window with a view will do; the scan stops at the first.
  for (const auto& [label, other] : windows_) {
    if (other->view() != nullptr) {
      related = other->view();
      break;
    }
  }
  // Entered before create(), so the window is already found by label while it is being created.
  windows_.emplace(builder.label, window);
  window->create(builder, uri, related);
  return WindowRef(window);
}

void GtkApp::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Keep the handle alive until the run callback has seen the event.
  std::shared_ptr<GtkWindowHandle> keep = it->second;
  windows_.erase(it);
  // Cleared so refresh_focus never reports the gone window as unfocused.
  if (focused_label_ == label) focused_label_.clear();
  dispatch(RunEvent{RunEvent::Kind::WindowDestroyed, label});
  // Destroying the last window ends the loop, and run() then returns.
  if (windows_.empty()) g_main_loop_quit(loop_);
}

void GtkApp::refresh_focus() {
  std::string now;
  // The first window in map order that holds the X focus counts as focused; empty means none does.
  for (const auto& [label, window] : windows_) {
    if (window->holds_x_focus()) {
      now = label;
      break;
    }
  }
  if (now == focused_label_) return;
  const std::string before = std::exchange(focused_label_, now);
  // Example: focus moving from "main" to no window dispatches only WindowUnfocused for "main", and
  // nothing at all if "main" is no longer listed.
  if (!before.empty() && windows_.contains(before)) {
    dispatch(RunEvent{RunEvent::Kind::WindowUnfocused, before});
  }
  if (!now.empty()) dispatch(RunEvent{RunEvent::Kind::WindowFocused, now});
}

Result<CursorPosition> GtkApp::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return Failure{"no pointer device"};
  double x = 0;
  double y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  // The pointer position is scaled like monitor_info, so both are in physical pixels.
  const int scale = display_scale();
  return CursorPosition{x * scale, y * scale};
}

Result<std::optional<Monitor>> GtkApp::monitor_from_point(double x, double y) {
  using Answer = Result<std::optional<Monitor>>;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return Failure{"no display"};
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    Monitor info = monitor_info(gdk_display_get_monitor(display, i));
    // x and y are compared with physical rectangles; the first monitor holding the point answers.
    if (monitor_holds_point(info, x, y)) return Answer(std::optional<Monitor>(info));
  }
  // No monitor holding the point is a success with nullopt, unlike a missing display.
  return Answer(std::optional<Monitor>());
}

}  // namespace tovik::platform::gtk

namespace tovik::platform {

namespace {

class GtkRuntime final : public Runtime {
 public:
  explicit GtkRuntime(std::shared_ptr<gtk::GtkApp> app) : app_(std::move(app)) {}
  // The runtime owns the app, keeping it alive until run() returns.
  int run() override { return app_->run(); }

 private:
  std::shared_ptr<gtk::GtkApp> app_;
};

}  // namespace

Result<std::unique_ptr<Runtime>> build_app(AppSetup setup, std::shared_ptr<const Context> context) {
  using Built = Result<std::unique_ptr<Runtime>>;
  if (!context) return Failure{"no application context"};
  // Global hot keys need X11; under Wayland GDK reaches the display through XWayland.
  gdk_set_allowed_backends("x11");
  // The failure names the DISPLAY value, or says it is unset or empty.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* name = g_getenv("DISPLAY");
    return Failure{std::string("cannot open display: ") +
                   (name != nullptr && *name != '\0' ? name : "(DISPLAY is not set)")};
  }
  auto app = std::make_shared<gtk::GtkApp>(std::move(setup), std::move(context));
  // An init failure is returned with its message, and the app is released with it.
  if (Status status = app->init(); !status.ok()) return Failure{status.error()};
  return Built(std::make_unique<GtkRuntime>(std::move(app)));
}

}  // namespace tovik::platform
