// Shell windows: a GtkWindow holding one WebKitWebView, with the window's page hooks.

#include <algorithm>
#include <cmath>
#include <optional>

#include "bridge.hpp"
#include "gtk_app.hpp"
#include "navigation_answer.hpp"
#include "x11.hpp"

namespace tovik::platform::gtk {

namespace {

// The logical size given to a window whose builder sets no inner size.
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

// Adds a script that runs at document start in the top frame only. Our reference is dropped at
// once because the content manager holds its own.
void add_top_frame_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Divides physical pixels by the scale and rounds to nearest, halves away from zero: 1281 px at
// scale 2 gives 640.5, hence 641.
int to_logical(double physical, int scale) {
  return static_cast<int>(std::lround(physical / scale));
}

}  // namespace

// Takes the three page hooks out of the builder. create() must follow to build the widgets from
// the builder's other fields.
GtkWindowHandle::GtkWindowHandle(std::shared_ptr<GtkApp> app, WindowBuilder& builder)
    : WindowBase(builder.label, app->main_thread()),
      app_(std::move(app)),
      on_navigation_(std::move(builder.on_navigation)),
      on_page_load_(std::move(builder.on_page_load)),
      on_title_changed_(std::move(builder.on_title_changed)) {}

void GtkWindowHandle::create(const WindowBuilder& builder, const std::string& uri,
                             WebKitWebView* related) {
  // The content manager is filled before the view exists: the app's page scripts, then the
  // builder's own, then the bridge handler. All of them are therefore in place for the first load.
  content_ = webkit_user_content_manager_new();
  for (const std::string& script : app_->context().page_scripts) {
    add_top_frame_script(content_, script);
  }
  if (builder.initialization_script) add_top_frame_script(content_, *builder.initialization_script);
  const std::string handler(kBridgeMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(),
                                                                         nullptr);
  // The handler name is used as the signal detail, so only messages posted to that handler reach
  // on_bridge_message, each with a reply object.
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(&GtkWindowHandle::on_bridge_message), this);

  // A related view takes its web context from the view it is related to, which is ours
  // too; its content manager (this window's scripts and bridge handler) stays its own.
  const char* source = related != nullptr ? "related-view" : "web-context";
  gpointer source_value = related != nullptr ? static_cast<gpointer>(related) : app_->web_context();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, source, source_value,
                                       "user-content-manager", content_, nullptr));
  // Turns the floating reference into ours, so view_ stays valid while GTK tears the window down,
  // until handle_destroyed releases it.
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
    // Builder sizes are already logical, so to_logical with scale 1 only rounds them, e.g. 799.6
    // to 800; each side is kept at 1 or more.
    gtk_window_set_default_size(window, std::max(1, to_logical(builder.inner_size->width, 1)),
                                std::max(1, to_logical(builder.inner_size->height, 1)));
  } else {
    gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
  }
  if (builder.min_inner_size) {
    // The minimum is set on the view rather than the window, so it bounds the page area; unlike
    // the default size it has no floor of 1.
    gtk_widget_set_size_request(GTK_WIDGET(view_), to_logical(builder.min_inner_size->width, 1),
                                to_logical(builder.min_inner_size->height, 1));
  }
  gtk_window_set_resizable(window, builder.resizable);
  gtk_window_set_decorated(window, builder.decorations);
  gtk_window_set_skip_taskbar_hint(window, builder.skip_taskbar);
  // The skip_taskbar flag also hides the window from pagers.
  gtk_window_set_skip_pager_hint(window, builder.skip_taskbar);
  gtk_window_set_keep_above(window, builder.always_on_top);
  if (app_->icon() != nullptr) gtk_window_set_icon(window, app_->icon());
  if (builder.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (!builder.focused) gtk_window_set_focus_on_map(window, FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWindowHandle::on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkWindowHandle::on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkWindowHandle::on_focus_out), this);

  // A window made hidden asks for its page before it is realized: the web process then
  // starts while the window and its drawing surface are set up and the window is fitted.
  // A window shown at once keeps the load after the show: a related view that loads
  // before its window is mapped was seen reaching its page half a second later.
  if (!builder.visible) webkit_web_view_load_uri(view_, uri.c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_realize(window_);
  // The window is realized but not yet shown, and asks for its frame extents now, so outer_size
  // can read them even while it is hidden.
  x11::request_frame_extents(gtk_widget_get_window(window_));
  if (builder.visible) {
    gtk_widget_show(window_);
    if (builder.focused) {
      // Stamped with the server's current time so the window manager lets the new window take
      // focus.
      gtk_window_present_with_time(window, x11::server_time(gtk_widget_get_window(window_)));
      gtk_widget_grab_focus(GTK_WIDGET(view_));
    }
    webkit_web_view_load_uri(view_, uri.c_str());
  }
}

// Shares ownership with the shared_ptr that already owns this handle; it needs the handle to be
// owned by one.
WindowRef GtkWindowHandle::self_ref() {
  return std::static_pointer_cast<Window>(shared_from_this());
}

int GtkWindowHandle::scale() const {
  // Never below 1, so the divisions in set_inner_size_impl and set_position_impl always have a
  // non-zero divisor.
  return std::max(1, gtk_widget_get_scale_factor(window_));
}

// --- Any thread ---------------------------------------------------------------------

Status GtkWindowHandle::eval_impl(std::string script) {
  // On the main thread the script runs at once. Elsewhere it is posted, and the returned status
  // says only whether posting worked, not whether the script ran.
  if (on_main_thread()) {
    eval_now(script);
    return ok_status();
  }
  // The task holds a strong reference so the handle lives until the task runs; a window destroyed
  // in between is skipped without error.
  auto self = shared_from_this();
  return app_->post([self, script = std::move(script)] {
    if (self->alive()) self->eval_now(script);
  });
}

void GtkWindowHandle::eval_now(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

Status GtkWindowHandle::navigate_impl(const url::Url& address) {
  std::string uri = address.href();
  if (on_main_thread()) {
    navigate_now(uri);
    return ok_status();
  }
  // Unlike eval, a navigation from another thread blocks for the main thread's answer, so the
  // caller learns whether the window was already gone.
  auto answer = std::make_shared<NavigationAnswer>();
  auto guard = std::make_shared<AnswerOnDrop>(answer);
  auto self = shared_from_this();
  Status posted = app_->post([self, uri = std::move(uri), answer, guard] {
    if (!self->alive()) {
      // The window died before the task ran, so the caller gets the window's gone status instead
      // of ok.
      answer->give(self->gone());
      return;
    }
    self->navigate_now(uri);
    answer->give(ok_status());
  });
  // Our copy of the guard is dropped before waiting, so from here the guard's lifetime follows the
  // posted task alone.
  guard.reset();
  // When posting fails, that failure is returned at once without waiting for an answer.
  if (!posted.ok()) return posted;
  return answer->wait();
}

void GtkWindowHandle::navigate_now(const std::string& uri) {
  webkit_web_view_load_uri(view_, uri.c_str());
}

// --- Main thread --------------------------------------------------------------------

Status GtkWindowHandle::show_impl() {
  gtk_widget_show(window_);
  return ok_status();
}

Status GtkWindowHandle::hide_impl() {
  gtk_widget_hide(window_);
  return ok_status();
}

Status GtkWindowHandle::destroy_impl() {
  gtk_widget_destroy(window_);
  return ok_status();
}

Status GtkWindowHandle::set_focus_impl() {
  // A current timestamp, so that the window manager takes this for a user request.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  gtk_window_present_with_time(GTK_WINDOW(window_), x11::server_time(gdk));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return ok_status();
}

Status GtkWindowHandle::set_title_impl(std::string title) {
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  return ok_status();
}

Status GtkWindowHandle::set_inner_size_impl(PhysicalSize size) {
  // Physical sizes are divided by the current scale, e.g. 1920x1080 at scale 2 becomes 960x540
  // logical; each side stays at 1 or more.
  const int factor = scale();
  gtk_window_resize(GTK_WINDOW(window_), std::max(1, to_logical(size.width, factor)),
                    std::max(1, to_logical(size.height, factor)));
  return ok_status();
}

Status GtkWindowHandle::set_position_impl(PhysicalPosition position) {
  const int factor = scale();
  // Floor, not truncation toward zero: -3 at scale 2 gives -2, not -1, so windows left of or above
  // the origin land consistently.
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::floor(double(position.x) / factor)),
                  static_cast<int>(std::floor(double(position.y) / factor)));
  return ok_status();
}

Status GtkWindowHandle::center_impl() {
  auto monitor = current_monitor();
  auto outer = outer_size();
  // Without a monitor or a known outer size, GTK's own centring is requested instead, and the call
  // still reports success.
  if (!monitor.ok() || !monitor.value() || !outer.ok()) {
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    return ok_status();
  }
  // Goes through set_position, so the physical corner from the work-area rule is scaled down like
  // any other move.
  return set_position(centred_in_work_area(*monitor.value(), outer.value()));
}

Result<bool> GtkWindowHandle::is_visible_impl() {
  return static_cast<bool>(gtk_widget_get_visible(window_));
}

Result<bool> GtkWindowHandle::is_focused_impl() {
  return holds_x_focus();
}

bool GtkWindowHandle::holds_x_focus() const {
  // A window that is gone or not yet realized has no X window to ask, so it counts as unfocused.
  if (!alive() || !gtk_widget_get_realized(window_)) return false;
  return x11::holds_input_focus(gtk_widget_get_window(window_));
}

Result<std::optional<Monitor>> GtkWindowHandle::current_monitor_impl() {
  using Answer = Result<std::optional<Monitor>>;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_),
                                                          gtk_widget_get_window(window_));
  // No monitor is a successful empty answer, not an error.
  if (monitor == nullptr) return Answer(std::optional<Monitor>());
  return Answer(std::optional<Monitor>(monitor_info(monitor)));
}

Result<PhysicalSize> GtkWindowHandle::inner_size_impl() {
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  const int factor = scale();
  // gtk_window_get_size reports logical pixels; multiplying by the scale gives physical ones, e.g.
  // 960x540 at scale 2 gives 1920x1080.
  return PhysicalSize{static_cast<std::uint32_t>(width * factor),
                      static_cast<std::uint32_t>(height * factor)};
}

Result<PhysicalSize> GtkWindowHandle::outer_size_impl() {
  auto inner = inner_size_impl();
  if (!inner.ok()) return inner;
  // Adds the window manager's frame, which frame_extents may wait for briefly on a window that was
  // just created.
  const x11::Extents extents = x11::frame_extents(gtk_widget_get_window(window_));
  return PhysicalSize{
      static_cast<std::uint32_t>(inner.value().width + extents.left + extents.right),
      static_cast<std::uint32_t>(inner.value().height + extents.top + extents.bottom)};
}

// --- Signals ------------------------------------------------------------------------

void GtkWindowHandle::on_destroy(GtkWidget*, gpointer self) {
  static_cast<GtkWindowHandle*>(self)->handle_destroyed();
}

void GtkWindowHandle::handle_destroyed() {
  // Teardown goes on only when mark_gone returns true, so a second pass through here returns at
  // once.
  if (!mark_gone()) return;
  // Keep this handle alive until the registry and the run callback are done with it.
  auto keep = shared_from_this();
  // Every signal carrying this handle is disconnected before its objects are released, so no later
  // callback reaches a half-torn-down handle.
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler(
      content_, std::string(kBridgeMessageHandler).c_str());
  // Releases the references taken in create: the manager's from its constructor and the view's
  // from g_object_ref_sink. window_ is not unreffed, because GTK owns the toplevel it is
  // destroying.
  g_object_unref(content_);
  g_object_unref(view_);
  content_ = nullptr;
  view_ = nullptr;
  window_ = nullptr;
  // The app is told last, after every pointer is cleared, so anything it runs sees a handle
  // already marked gone.
  app_->window_destroyed(label());
}

// GTK reports a keyboard grab as a focus change; the application asks X what really
// holds the focus and reports only real changes.
gboolean GtkWindowHandle::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowHandle*>(self)->app_->refresh_focus();
  // FALSE lets GTK's own focus handling go on as well.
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
      // A null or unparseable target is refused without calling the hook.
      std::optional<url::Url> target = uri != nullptr ? url::parse(uri) : std::nullopt;
      bool allowed = target.has_value();
      if (allowed && handle->on_navigation_) {
        auto hook = handle->on_navigation_;  // the hook may destroy the window
        // The copy keeps the hook's std::function alive even if the hook destroys the window and
        // with it this handle's members.
        allowed = hook(*target);
      }
      if (allowed) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      // TRUE tells WebKit the decision was made here.
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Requests to open new windows are never honoured.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      // Every other decision type falls through to WebKit's default handling.
      return FALSE;
  }
}

GtkWidget* GtkWindowHandle::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // Returning no widget declines every request for a new web view.
  return nullptr;
}

void GtkWindowHandle::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  // Maps WebKit's load events to the tracker's; any other value gives nullopt and the event is
  // ignored.
  const auto tracked = [event]() -> std::optional<PageLoadTracker::Event> {
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        return PageLoadTracker::Event::Started;
      case WEBKIT_LOAD_REDIRECTED:
        return PageLoadTracker::Event::Redirected;
      case WEBKIT_LOAD_COMMITTED:
        return PageLoadTracker::Event::Committed;
      case WEBKIT_LOAD_FINISHED:
        return PageLoadTracker::Event::Finished;
    }
    return std::nullopt;
  }();
  if (!tracked) return;
  const char* uri = webkit_web_view_get_uri(view);
  // The tracker turns each event into at most one page-load report; a view with no URI is passed
  // as an empty string.
  auto page_load = handle->loads_.on_event(*tracked, uri != nullptr ? uri : "");
  if (!page_load || !handle->on_page_load_) return;
  PageLoadEvent load;
  load.window = handle->self_ref();
  load.kind = page_load->kind;
  // The address may fail to parse, which leaves the event's address empty.
  load.address = url::parse(page_load->address);
  // Copied for the same reason as in on_decide_policy: the hook may destroy this window.
  auto hook = handle->on_page_load_;
  hook(load);
}

void GtkWindowHandle::on_title(GObject* view, GParamSpec*, gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  if (!handle->on_title_changed_) return;
  const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
  auto hook = handle->on_title_changed_;
  // A page without a title is reported with an empty string.
  hook(handle->self_ref(), title != nullptr ? title : "");
}

gboolean GtkWindowHandle::on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                            WebKitScriptMessageReply* reply, gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  handle->app_->handle_bridge_call(*handle, value, reply);
  // TRUE marks the message as handled here; the reply object has already been passed to
  // handle_bridge_call.
  return TRUE;
}

}  // namespace tovik::platform::gtk
