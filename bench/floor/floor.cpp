// The floor of the stack: a bare GTK window with one WebKitGTK view, and nothing of the
// shell. It goes through the same steps as the shell's main window so that the two can be
// timed and weighed side by side:
//   1. shows a built-in page whose script asks the host to connect: the shell's splash
//      page with its style sheet and icon, served from memory through a scheme of its
//      own, and a script of one line in place of the splash script (the page's
//      subresources are work that any window showing that page does; the shell's bridge,
//      grant and retries are not part of the floor);
//   2. writes "ticket" on its standard output and reads the core's answer,
//      "ok <port> <token>", on a thread;
//   3. loads the core page http://127.0.0.1:<port>/desktop and, once it has loaded, calls
//      the page's __tovikBootstrap with the token.
// Its own paths under /__tovik-shell/ are cancelled, as the shell's guard would: the core
// page must stay. SIGUSR1 opens a second, borderless window on the same page in a related
// view (one web process for both), with window.__tovikQuick set, the floor of the shell's
// quick window. The program ends when its main window is closed or on SIGTERM.

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

namespace {

// The shell's main window on the benchmark's 1920 x 1080 screen, and its quick window.
constexpr int kMainWidth = 1320;
constexpr int kMainHeight = 840;
constexpr int kSecondWidth = 680;
constexpr int kSecondHeight = 440;

constexpr const char* kPageScheme = "floor";
constexpr const char* kStartPage = "floor://page/index.html";
constexpr const char* kStartScript =
    "window.webkit.messageHandlers.floor.postMessage(\"connect\");\n";

struct PageFile {
  std::string body;
  const char* type;
};

struct Floor {
  int channel_in = -1;
  int channel_out = -1;
  bool asked = false;
  std::string core_page;  // empty until the core has answered
  std::string token;
  WebKitWebView* main_view = nullptr;
  GtkWidget* second = nullptr;
  std::map<std::string, PageFile> page;  // by path, read before the window exists
};

Floor floor_state;

// Reads one line from a descriptor, byte by byte: the answer is one short line.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void load_page_files() {
  const std::string dist = TOVIK_FLOOR_DIST;
  floor_state.page["/index.html"] = {read_file(dist + "/index.html"), "text/html"};
  floor_state.page["/splash.css"] = {read_file(dist + "/splash.css"), "text/css"};
  floor_state.page["/tovik-icon.png"] = {read_file(dist + "/tovik-icon.png"), "image/png"};
  floor_state.page["/splash.js"] = {kStartScript, "text/javascript"};
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto found = floor_state.page.find(path != nullptr ? path : "");
  if (found == floor_state.page.end()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string& body = found->second.body;
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body.data(), gssize(body.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, gint64(body.size()), found->second.type);
  g_object_unref(stream);
}

gboolean on_answer(gpointer data) {
  auto* answer = static_cast<std::string*>(data);
  unsigned port = 0;
  char token[256] = {};
  if (std::sscanf(answer->c_str(), "ok %u %255s", &port, token) == 2 && port > 0 && port < 65536) {
    floor_state.core_page = "http://127.0.0.1:" + std::to_string(port) + "/desktop";
    floor_state.token = token;
    webkit_web_view_load_uri(floor_state.main_view, floor_state.core_page.c_str());
  } else {
    std::fprintf(stderr, "floor: unexpected answer '%s'\n", answer->c_str());
  }
  delete answer;
  return G_SOURCE_REMOVE;
}

void on_message(WebKitUserContentManager*, gpointer, gpointer) {
  if (floor_state.asked) return;
  floor_state.asked = true;
  static const char request[] = "ticket\n";
  if (::write(floor_state.channel_out, request, sizeof request - 1) < 0) return;
  std::thread([fd = floor_state.channel_in] {
    auto* answer = new std::string(read_line(fd));
    g_idle_add(on_answer, answer);
  }).detach();
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string shell_paths =
      floor_state.core_page.empty()
          ? std::string()
          : floor_state.core_page.substr(0, floor_state.core_page.rfind('/')) + "/__tovik-shell/";
  if (uri != nullptr && !shell_paths.empty() &&
      std::strncmp(uri, shell_paths.c_str(), shell_paths.size()) == 0) {
    webkit_policy_decision_ignore(decision);
  } else {
    webkit_policy_decision_use(decision);
  }
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || floor_state.core_page.empty()) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || floor_state.core_page != uri) return;
  // The token is hex digits and a dot: it needs no escaping inside the quotes.
  const std::string script =
      "window.__tovikBootstrap && window.__tovikBootstrap(\"" + floor_state.token + "\")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

WebKitWebView* new_view(WebKitWebView* related, WebKitUserContentManager* content) {
  GObject* object =
      related != nullptr
          ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                               "user-content-manager", content, nullptr))
          : static_cast<GObject*>(
                g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  auto* view = WEBKIT_WEB_VIEW(object);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  return view;
}

gboolean open_second(gpointer) {
  if (floor_state.second != nullptr || floor_state.core_page.empty()) return G_SOURCE_CONTINUE;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new("window.__tovikQuick = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  WebKitWebView* view = new_view(floor_state.main_view, content);
  g_object_unref(content);
  floor_state.second = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(floor_state.second);
  gtk_window_set_title(window, "Floor Second");
  gtk_window_set_default_size(window, kSecondWidth, kSecondHeight);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(floor_state.second);
  webkit_web_view_load_uri(view, floor_state.core_page.c_str());
  return G_SOURCE_CONTINUE;
}

gboolean quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // The channel keeps private copies of the standard streams; descriptor 1 then goes to
  // standard error, so that nothing else can write into the channel.
  floor_state.channel_in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  floor_state.channel_out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  ::dup2(2, 1);
  load_page_files();
  gtk_init(&argc, &argv);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), kPageScheme,
                                         serve_page_file, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "floor");
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_message), nullptr);
  floor_state.main_view = new_view(nullptr, content);
  g_object_unref(content);
  // The load starts before the window is made: the web process then starts while the
  // window is built and mapped, the quickest order (and the shell's).
  webkit_web_view_load_uri(floor_state.main_view, kStartPage);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Tovik");
  gtk_window_set_default_size(GTK_WINDOW(window), kMainWidth, kMainHeight);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(floor_state.main_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);

  g_unix_signal_add(SIGUSR1, open_second, nullptr);
  g_unix_signal_add(SIGTERM, quit, nullptr);
  gtk_main();
  return 0;
}
