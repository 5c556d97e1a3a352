#pragma once
// The shell's process-wide state and its link to the core over the standard streams.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/guarded.hpp"
#include "tovik/app.hpp"
#include "tovik/result.hpp"
#include "tovik/url.hpp"

namespace tovik::shell {

// Every failure of the core channel itself reads the same to the page.
inline constexpr std::string_view kCoreLinkFailure = "Open Tovik from the Tovik app.";
inline constexpr std::string_view kUnreadableAnswer = "Tovik sent an unreadable answer.";

// Bytes read from the core and not yet handed out as answers. Each byte is looked at once
// in the search for a line feed, however many pieces a long line arrives in.
class AnswerBuffer {
 public:
  void append(std::string_view piece) { bytes_.append(piece); }
  // The length of the first line, line feed included; nullopt while no line feed is here.
  std::optional<std::size_t> line_length();
  // Takes the first `length` bytes out; the rest begins the next line.
  std::string take(std::size_t length);
  bool empty() const { return bytes_.empty(); }
  std::size_t size() const { return bytes_.size(); }
  // How many bytes the searches have looked at in all: the reader's cost, which must
  // grow with what arrives and not with how it was cut into pieces.
  std::uint64_t bytes_searched() const { return bytes_searched_; }

 private:
  std::string bytes_;
  std::size_t searched_ = 0;  // leading bytes known to hold no line feed
  std::uint64_t bytes_searched_ = 0;
};

// The two ends of the core channel and the read buffer of its answers. The buffer lives
// as long as the process: whatever the core sent after one answer line begins the next.
class CoreStreams {
 public:
  // The shell's standard input and output by default; tests hand in pipes.
  explicit CoreStreams(int in_fd = 0, int out_fd = 1, bool check_console = true);
  int in_fd() const { return in_fd_; }
  int out_fd() const { return out_fd_; }
  bool check_console() const { return check_console_; }
  AnswerBuffer& answers() { return answers_; }
  bool& eof() { return eof_; }

  // Replaces the console test. By default it is the platform's test of the process's
  // standard input, made only when in_fd is 0; streams handed in as pipes are no console.
  // Tests use this to stand a console in front of their pipes.
  void set_console_test(std::function<bool()> test) { console_test_ = std::move(test); }
  // Whether the channel faces a console, so that the core cannot be reached.
  bool input_is_console() const;

 private:
  int in_fd_;
  int out_fd_;
  bool check_console_;
  std::function<bool()> console_test_;
  AnswerBuffer answers_;
  bool eof_ = false;
};

struct Shell {
  explicit Shell(CoreStreams streams = CoreStreams()) : streams(std::move(streams)) {}
  // The token of an accepted ticket, waiting for the next core page to finish loading.
  Guarded<std::optional<std::string>> pending_token;
  // Held for one whole exchange, so exchanges with the core never overlap.
  GuardedLock core_lock;
  // Used only with core_lock held.
  CoreStreams streams;
};

// One exchange: writes the word and a line feed, reads one answer line (line end kept).
// Blocks without a time limit; never call it on the main thread.
Result<std::string> ask_core(Shell& shell, std::string_view word);

struct Ticket {
  std::uint16_t port = 0;
  std::string token;
};

// The core page's port as far as the shell knows it; 0 until a ticket is accepted.
extern std::atomic<std::uint16_t> CORE_PORT;

Result<Ticket> request_ticket(Shell& shell);
// "http://127.0.0.1:<port>/desktop", as the URL parser reads it.
url::Url core_page_url(std::uint16_t port);

// Browser request, from a menu item with the id "browser".
void on_menu_event(const platform::AppHandle& app, const std::string& id);
void request_browser(platform::AppHandle app);

// Navigation guard. Of the asset server's two origins, only those the running backend
// serves (`served`, as App::served_asset_origins reports them) are the shell's own pages.
bool on_navigation(const platform::AppHandle& app, const url::Url& target);
bool is_allowed_url(const url::Url& address, std::uint16_t port,
                    const platform::AssetOrigins& served);
bool is_core_page_url(const url::Url& address, std::uint16_t port);
using FormPair = std::pair<std::string, std::string>;
std::optional<FormPair> find_keys_param(std::string_view query);
std::string keys_param_value(const FormPair& pair);

// Page-load bootstrap.
struct BootstrapJob {
  platform::WindowRef window;
  std::optional<std::uint16_t> page_port;
  platform::AppHandle app;  // to find the Shell record
};
void on_page_load(const platform::AppHandle& app, bool dev_build,
                  const platform::PageLoadEvent& event);
void bootstrap_page(BootstrapJob job);
std::string js_string_literal(std::string_view text);

// True exactly when TOVIK_DEV_BUILD is set and is "1".
bool dev_build_flag();

// The builder every shell window comes from: the browser switches, the navigation guard
// and the page-load bootstrap.
inline constexpr std::string_view kBrowserSwitches =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--disable-background-networking --disable-component-update --no-proxy-server";
platform::WindowBuilder shell_window_builder(const platform::AppHandle& app, std::string label,
                                             platform::StartAddress start);

// The connect command.
bool dispatch_command(const platform::AppHandle& app, platform::CommandCall call);
void connect(platform::AppHandle app, platform::CommandCall call);
Result<Ticket> connect_blocking_lookup(const platform::AppHandle& app);

// The setup hook: quick search from its setting, then the main window.
Status setup_app(const platform::AppHandle& app);

// Unicode White_Space, for trimming answers and settings lines.
bool is_unicode_white_space(char32_t c);

}  // namespace tovik::shell
