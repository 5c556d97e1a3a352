// Shell windows: a GtkWindow holding one WebKitWebView, with the window's page hooks.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <optional>

#include "bridge.hpp"
#include "gtk_app.hpp"
#include "x11.hpp"

namespace tovik::platform::gtk {

namespace {

constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

void add_top_frame_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

int to_logical(double physical, int scale) {
  return static_cast<int>(std::lround(physical / scale));
}

// The frame the window manager puts around a window, in X (physical) pixels.
struct Extents {
  long left = 0, right = 0, top = 0, bottom = 0;
};

std::optional<Extents> read_frame_extents(Display* display, ::Window xid) {
  const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  int status = XGetWindowProperty(display, xid, property, 0, 4, False, XA_CARDINAL, &type, &format,
                                  &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  std::optional<Extents> extents;
  if (status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data) {
    const auto* values = reinterpret_cast<const long*>(data);
    extents = Extents{values[0], values[1], values[2], values[3]};
  }
  if (data != nullptr) XFree(data);
  return extents;
}

// Asks the window manager to set _NET_FRAME_EXTENTS before the window is first shown, so
// that the outer size of a hidden window is known.
void request_frame_extents(GdkWindow* window) {
  GdkScreen* screen = gdk_window_get_screen(window);
  if (!gdk_x11_screen_supports_net_wm_hint(
          screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    return;
  }
  Display* display = GDK_WINDOW_XDISPLAY(window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(window);
  event.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  event.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

Extents frame_extents(GdkWindow* window) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const ::Window xid = GDK_WINDOW_XID(window);
  if (auto extents = read_frame_extents(display, xid)) return *extents;
  // A window that was just created: the window manager answers the request sent at
  // creation shortly. Wait for it a little, a round trip at a time.
  GdkScreen* screen = gdk_window_get_screen(window);
  if (gdk_x11_screen_supports_net_wm_hint(
          screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    for (int i = 0; i < 40; ++i) {
      g_usleep(5000);
      if (auto extents = read_frame_extents(display, xid)) return *extents;
    }
  }
  // No answer: what GDK knows of the frame (nothing while the window is unmapped).
  GdkRectangle frame;
  gdk_window_get_frame_extents(window, &frame);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(window, &x, &y);
  const int scale = gdk_window_get_scale_factor(window);
  const int width = gdk_window_get_width(window);
  const int height = gdk_window_get_height(window);
  Extents extents;
  extents.left = std::max(0, x - frame.x) * scale;
  extents.top = std::max(0, y - frame.y) * scale;
  extents.right = std::max(0, frame.x + frame.width - x - width) * scale;
  extents.bottom = std::max(0, frame.y + frame.height - y - height) * scale;
  return extents;
}

// The answer to a navigation asked for from another thread. When the task is dropped
// without running (the loop has ended), the waiter still gets an answer.
struct NavigationAnswer {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Status> status;

  void give(Status s) {
    std::lock_guard lock(mutex);
    if (!status) status = std::move(s);
    ready.notify_all();
  }
  Status wait() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return status.has_value(); });
    return *status;
  }
};

class AnswerOnDrop {
 public:
  explicit AnswerOnDrop(std::shared_ptr<NavigationAnswer> answer) : answer_(std::move(answer)) {}
  AnswerOnDrop(const AnswerOnDrop&) = delete;
  AnswerOnDrop& operator=(const AnswerOnDrop&) = delete;
  ~AnswerOnDrop() { answer_->give(fail("the event loop has ended")); }

 private:
  std::shared_ptr<NavigationAnswer> answer_;
};

}  // namespace

GtkWindowHandle::GtkWindowHandle(std::shared_ptr<GtkApp> app, WindowBuilder& builder)
    : label_(builder.label),
      app_(std::move(app)),
      on_navigation_(std::move(builder.on_navigation)),
      on_page_load_(std::move(builder.on_page_load)),
      on_title_changed_(std::move(builder.on_title_changed)) {}

void GtkWindowHandle::create(const WindowBuilder& builder, const std::string& uri,
                             WebKitWebView* related) {
  content_ = webkit_user_content_manager_new();
  for (const std::string& script : app_->context().page_scripts) {
    add_top_frame_script(content_, script);
  }
  if (builder.initialization_script) add_top_frame_script(content_, *builder.initialization_script);
  const std::string handler(kBridgeMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(),
                                                                         nullptr);
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(&GtkWindowHandle::on_bridge_message), this);

  // A related view takes its web context from the view it is related to, which is ours
  // too; its content manager (this window's scripts and bridge handler) stays its own.
  const char* source = related != nullptr ? "related-view" : "web-context";
  gpointer source_value = related != nullptr ? static_cast<gpointer>(related) : app_->web_context();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, source, source_value,
                                       "user-content-manager", content_, nullptr));
  g_object_ref_sink(view_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWindowHandle::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&GtkWindowHandle::on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWindowHandle::on_load_changed), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(&GtkWindowHandle::on_title), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(
      window, builder.title ? builder.title->c_str() : app_->context().config.product_name.c_str());
  if (builder.inner_size) {
    gtk_window_set_default_size(window, std::max(1, to_logical(builder.inner_size->width, 1)),
                                std::max(1, to_logical(builder.inner_size->height, 1)));
  } else {
    gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
  }
  if (builder.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), to_logical(builder.min_inner_size->width, 1),
                                to_logical(builder.min_inner_size->height, 1));
  }
  gtk_window_set_resizable(window, builder.resizable);
  gtk_window_set_decorated(window, builder.decorations);
  gtk_window_set_skip_taskbar_hint(window, builder.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, builder.skip_taskbar);
  gtk_window_set_keep_above(window, builder.always_on_top);
  if (app_->icon() != nullptr) gtk_window_set_icon(window, app_->icon());
  if (builder.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (!builder.focused) gtk_window_set_focus_on_map(window, FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWindowHandle::on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkWindowHandle::on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkWindowHandle::on_focus_out), this);

  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_realize(window_);
  request_frame_extents(gtk_widget_get_window(window_));
  if (builder.visible) {
    gtk_widget_show(window_);
    if (builder.focused) {
      gtk_window_present_with_time(window, gdk_x11_get_server_time(gtk_widget_get_window(window_)));
      gtk_widget_grab_focus(GTK_WIDGET(view_));
    }
  }
  webkit_web_view_load_uri(view_, uri.c_str());
}

WindowRef GtkWindowHandle::self_ref() {
  return std::static_pointer_cast<Window>(shared_from_this());
}

Status GtkWindowHandle::gone() const {
  return fail("the window '" + label_ + "' has been destroyed");
}

Status GtkWindowHandle::check() const {
  if (!app_->on_main_thread()) return fail("window operations must run on the main thread");
  if (!alive_) return gone();
  return ok_status();
}

int GtkWindowHandle::scale() const {
  return std::max(1, gtk_widget_get_scale_factor(window_));
}

// --- Any thread ---------------------------------------------------------------------

Status GtkWindowHandle::eval(std::string script) {
  if (!alive_) return gone();
  if (app_->on_main_thread()) {
    eval_now(script);
    return ok_status();
  }
  auto self = shared_from_this();
  return app_->post([self, script = std::move(script)] {
    if (self->alive_) self->eval_now(script);
  });
}

void GtkWindowHandle::eval_now(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

Status GtkWindowHandle::navigate(const url::Url& address) {
  if (!alive_) return gone();
  std::string uri = address.href();
  if (app_->on_main_thread()) {
    navigate_now(uri);
    return ok_status();
  }
  auto answer = std::make_shared<NavigationAnswer>();
  auto guard = std::make_shared<AnswerOnDrop>(answer);
  auto self = shared_from_this();
  Status posted = app_->post([self, uri = std::move(uri), answer, guard] {
    if (!self->alive_) {
      answer->give(self->gone());
      return;
    }
    self->navigate_now(uri);
    answer->give(ok_status());
  });
  guard.reset();
  if (!posted.ok()) return posted;
  return answer->wait();
}

void GtkWindowHandle::navigate_now(const std::string& uri) {
  webkit_web_view_load_uri(view_, uri.c_str());
}

// --- Main thread --------------------------------------------------------------------

Status GtkWindowHandle::show() {
  if (Status s = check(); !s.ok()) return s;
  gtk_widget_show(window_);
  return ok_status();
}

Status GtkWindowHandle::hide() {
  if (Status s = check(); !s.ok()) return s;
  gtk_widget_hide(window_);
  return ok_status();
}

Status GtkWindowHandle::destroy() {
  if (Status s = check(); !s.ok()) return s;
  gtk_widget_destroy(window_);
  return ok_status();
}

Status GtkWindowHandle::set_focus() {
  if (Status s = check(); !s.ok()) return s;
  // A current timestamp, so that the window manager takes this for a user request.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  gtk_window_present_with_time(GTK_WINDOW(window_), gdk_x11_get_server_time(gdk));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return ok_status();
}

Status GtkWindowHandle::set_title(std::string title) {
  if (Status s = check(); !s.ok()) return s;
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  return ok_status();
}

Status GtkWindowHandle::set_inner_size(PhysicalSize size) {
  if (Status s = check(); !s.ok()) return s;
  const int factor = scale();
  gtk_window_resize(GTK_WINDOW(window_), std::max(1, to_logical(size.width, factor)),
                    std::max(1, to_logical(size.height, factor)));
  return ok_status();
}

Status GtkWindowHandle::set_position(PhysicalPosition position) {
  if (Status s = check(); !s.ok()) return s;
  const int factor = scale();
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::floor(double(position.x) / factor)),
                  static_cast<int>(std::floor(double(position.y) / factor)));
  return ok_status();
}

Status GtkWindowHandle::center() {
  if (Status s = check(); !s.ok()) return s;
  auto monitor = current_monitor();
  auto outer = outer_size();
  if (!monitor.ok() || !monitor.value() || !outer.ok()) {
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    return ok_status();
  }
  const Monitor& m = *monitor.value();
  const std::int64_t x =
      m.work_position.x + (std::int64_t{m.work_size.width} - outer.value().width) / 2;
  const std::int64_t y =
      m.work_position.y + (std::int64_t{m.work_size.height} - outer.value().height) / 2;
  return set_position({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
}

Result<bool> GtkWindowHandle::is_visible() {
  if (Status s = check(); !s.ok()) return Result<bool>::failure(s.error());
  return static_cast<bool>(gtk_widget_get_visible(window_));
}

Result<bool> GtkWindowHandle::is_focused() {
  if (Status s = check(); !s.ok()) return Result<bool>::failure(s.error());
  return holds_x_focus();
}

bool GtkWindowHandle::holds_x_focus() const {
  if (!alive_ || !gtk_widget_get_realized(window_)) return false;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window ours = GDK_WINDOW_XID(gdk);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  const ::Window root = DefaultRootWindow(display);
  GdkDisplay* gdk_display = gdk_window_get_display(gdk);
  bool found = false;
  // The focus may sit on a child of our toplevel; walk up to the root.
  for (int depth = 0; depth < 32 && focus > PointerRoot && focus != root; ++depth) {
    if (focus == ours) {
      found = true;
      break;
    }
    ::Window parent = 0;
    ::Window root_return = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    gdk_x11_display_error_trap_push(gdk_display);
    const int ok = XQueryTree(display, focus, &root_return, &parent, &children, &count);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    if (children != nullptr) XFree(children);
    if (ok == 0) break;
    focus = parent;
  }
  return found;
}

Result<std::optional<Monitor>> GtkWindowHandle::current_monitor() {
  using Answer = Result<std::optional<Monitor>>;
  if (Status s = check(); !s.ok()) return Answer::failure(s.error());
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_),
                                                          gtk_widget_get_window(window_));
  if (monitor == nullptr) return Answer(std::optional<Monitor>());
  return Answer(std::optional<Monitor>(monitor_info(monitor)));
}

Result<PhysicalSize> GtkWindowHandle::inner_size() {
  if (Status s = check(); !s.ok()) return Result<PhysicalSize>::failure(s.error());
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  const int factor = scale();
  return PhysicalSize{static_cast<std::uint32_t>(width * factor),
                      static_cast<std::uint32_t>(height * factor)};
}

Result<PhysicalSize> GtkWindowHandle::outer_size() {
  auto inner = inner_size();
  if (!inner.ok()) return inner;
  const Extents extents = frame_extents(gtk_widget_get_window(window_));
  return PhysicalSize{
      static_cast<std::uint32_t>(inner.value().width + extents.left + extents.right),
      static_cast<std::uint32_t>(inner.value().height + extents.top + extents.bottom)};
}

// --- Signals ------------------------------------------------------------------------

void GtkWindowHandle::on_destroy(GtkWidget*, gpointer self) {
  static_cast<GtkWindowHandle*>(self)->handle_destroyed();
}

void GtkWindowHandle::handle_destroyed() {
  if (!alive_.exchange(false)) return;
  // Keep this handle alive until the registry and the run callback are done with it.
  auto keep = shared_from_this();
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler(
      content_, std::string(kBridgeMessageHandler).c_str());
  g_object_unref(content_);
  g_object_unref(view_);
  content_ = nullptr;
  view_ = nullptr;
  window_ = nullptr;
  app_->window_destroyed(label_);
}

// GTK reports a keyboard grab as a focus change; the application asks X what really
// holds the focus and reports only real changes.
gboolean GtkWindowHandle::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowHandle*>(self)->app_->refresh_focus();
  return FALSE;
}

gboolean GtkWindowHandle::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowHandle*>(self)->app_->refresh_focus();
  return FALSE;
}

gboolean GtkWindowHandle::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // WebKitGTK does not say whether the navigation is the main frame's, so frames are
      // asked about too: stricter, never looser.
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      std::optional<url::Url> target = uri != nullptr ? url::parse(uri) : std::nullopt;
      bool allowed = target.has_value();
      if (allowed && handle->on_navigation_) {
        auto hook = handle->on_navigation_;  // the hook may destroy the window
        allowed = hook(*target);
      }
      if (allowed) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Requests to open new windows are never honoured.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* GtkWindowHandle::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

void GtkWindowHandle::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    handle->committed_uri_ = uri != nullptr ? uri : "";
  }
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  if (!handle->on_page_load_) return;
  PageLoadEvent load;
  load.window = handle->self_ref();
  load.kind =
      event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Kind::Started : PageLoadEvent::Kind::Finished;
  // A finished event belongs to the document that was committed. When a new navigation
  // interrupts a page that is still loading, the view's address already names the new
  // target while the old load reports that it finished; that must not read as the new
  // page having loaded.
  if (load.kind == PageLoadEvent::Kind::Finished) {
    load.address = url::parse(handle->committed_uri_);
  } else if (const char* uri = webkit_web_view_get_uri(view)) {
    load.address = url::parse(uri);
  }
  auto hook = handle->on_page_load_;
  hook(load);
}

void GtkWindowHandle::on_title(GObject* view, GParamSpec*, gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  if (!handle->on_title_changed_) return;
  const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
  auto hook = handle->on_title_changed_;
  hook(handle->self_ref(), title != nullptr ? title : "");
}

gboolean GtkWindowHandle::on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                            WebKitScriptMessageReply* reply, gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  handle->app_->handle_bridge_call(*handle, value, reply);
  return TRUE;
}

}  // namespace tovik::platform::gtk
