#pragma once
// The GTK backend's application object and window handles. Internal to platform/gtk.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "page_load_tracker.hpp"
#include "rules.hpp"
#include "tovik/app.hpp"
#include "tovik/backend/app_base.hpp"
#include "tovik/backend/window_base.hpp"
#include "tovik/context.hpp"

namespace tovik::platform::gtk {

class GtkApp;

// A GDK monitor in physical pixels.
Monitor monitor_info(GdkMonitor* monitor);

// One shell window: a GtkWindow holding one WebKitWebView. The GTK pointers are touched on
// the main thread only. The shared base checks each operation before it reaches here.
class GtkWindowHandle final : public backend::WindowBase,
                              public std::enable_shared_from_this<GtkWindowHandle> {
 public:
  GtkWindowHandle(std::shared_ptr<GtkApp> app, WindowBuilder& builder);

  // Main thread: creates the widgets and starts loading `uri`. A `related` view, when
  // given, lends its web process to the new view.
  void create(const WindowBuilder& builder, const std::string& uri, WebKitWebView* related);
  WebKitWebView* view() const { return view_; }
  // The address of the document the web view has committed to; empty before the first.
  const std::string& committed_uri() const { return loads_.committed_uri(); }
  GtkApp& app() const { return *app_; }
  // Whether the X input focus lies in this window. Unlike GTK's own notion, a keyboard
  // grab (ours, while a hot key is down) does not count as a loss of focus.
  bool holds_x_focus() const;

 private:
  Status eval_impl(std::string script) override;
  Status navigate_impl(const url::Url& address) override;
  Status show_impl() override;
  Status hide_impl() override;
  Status destroy_impl() override;
  Status set_focus_impl() override;
  Status set_title_impl(std::string title) override;
  Status set_inner_size_impl(PhysicalSize size) override;
  Status set_position_impl(PhysicalPosition position) override;
  Status center_impl() override;
  Result<bool> is_visible_impl() override;
  Result<bool> is_focused_impl() override;
  Result<std::optional<Monitor>> current_monitor_impl() override;
  Result<PhysicalSize> outer_size_impl() override;
  Result<PhysicalSize> inner_size_impl() override;

  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_title(GObject* view, GParamSpec* spec, gpointer self);
  static gboolean on_bridge_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);

  int scale() const;
  void eval_now(const std::string& script);
  void navigate_now(const std::string& uri);
  void handle_destroyed();
  WindowRef self_ref();

  const std::shared_ptr<GtkApp> app_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  PageLoadTracker loads_;
  std::function<bool(const url::Url&)> on_navigation_;
  std::function<void(const PageLoadEvent&)> on_page_load_;
  std::function<void(const WindowRef&, const std::string&)> on_title_changed_;
};

class GtkApp final : public backend::AppBase {
 public:
  GtkApp(AppSetup setup, std::shared_ptr<const Context> context);
  ~GtkApp() override;

  // Main thread, once: the display is open; sets up the web context.
  Status init();
  int run();

  Status post(std::function<void()> task) override;
  WindowRef window(std::string_view label) override;
  Result<WindowRef> build_window(WindowBuilder builder) override;
  Result<CursorPosition> cursor_position() override;
  Result<std::optional<Monitor>> monitor_from_point(double x, double y) override;
  AssetOrigins served_asset_origins() const override { return kServedAssetOrigins; }
  Status register_shortcut(const KeyChord& chord) override;
  Status unregister_shortcut(const KeyChord& chord) override;

  const Context& context() const { return *context_; }
  AppHandle handle() { return shared_from_this(); }

  // Called by a window handle on the main thread.
  void window_destroyed(const std::string& label);
  // A window saw a focus change: compares the real focus with what was last reported.
  void refresh_focus();
  void handle_bridge_call(GtkWindowHandle& window, JSCValue* value,
                          WebKitScriptMessageReply* reply);
  WebKitWebContext* web_context() const { return web_context_; }
  GdkPixbuf* icon() const { return icon_; }
  void apply_browser_switches(const std::string& switches);

 private:
  struct Grab {
    KeyChord chord;
    unsigned keycode = 0;
    unsigned mask = 0;
  };

  static gboolean drain_queue(gpointer self);
  static gboolean run_setup(gpointer self);
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
  static GdkFilterReturn key_filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  void dispatch(RunEvent event);

  AppSetup setup_;
  const std::shared_ptr<const Context> context_;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  bool ended_ = false;

  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  std::map<std::string, std::shared_ptr<GtkWindowHandle>, std::less<>> windows_;
  std::string focused_label_;  // the window last reported as focused; empty for none
  std::vector<Grab> grabs_;
  std::map<unsigned, KeyChord> held_;  // grabbed keys now down, by keycode
  bool key_filter_added_ = false;
};

}  // namespace tovik::platform::gtk
