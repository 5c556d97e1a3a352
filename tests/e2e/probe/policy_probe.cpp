// A small program on the real backend with the shell's own application context: its
// asset table, content security policy, command grant and bridge. It opens window "main"
// on variants of the real splash page and prints what it sees, one fact a line:
//
//   policy   prints the policy header of "/index.html" and of "/splash.css", then checks
//            on the web engine that, under the real header, an inline script added to
//            the splash page does not run, while the splash script, inlined byte for
//            byte, runs by its hash;
//   reject   rejects the splash page's `connect` with a text holding a NUL and a
//            non-ASCII character, and prints the text the page shows, percent-encoded.
//
// Window titles are how the page answers; the program ends when the window is closed,
// and with exit code 3 when the page does not get that far in time.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "tovik/config/generated_context.hpp"
#include "tovik/runtime.hpp"
#include "tovik/threads.hpp"

namespace {

using namespace tovik;

constexpr std::string_view kSplashScriptTag = "<script src=\"splash.js\"></script>";
// Sets the title only if the policy lets an inline script run.
constexpr std::string_view kInlineScript = "<script>document.title = \"inline ran\";</script>";
// Asks the page for the title it has now, after its scripts ran.
constexpr std::string_view kReportTitle = "document.title = \"checked \" + document.title";
// Waits for the splash page to show a rejection and hands its text back.
constexpr std::string_view kReportRaw =
    "(function wait() { var t = document.getElementById(\"raw\").textContent;"
    " if (t) document.title = \"raw \" + encodeURIComponent(t); else setTimeout(wait, 50); })()";
// The rejection text: a NUL inside, and a character of two bytes.
const std::string kRejectText("a\0b \xC3\xA9", 6);

void print_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void replace_once(std::string& text, std::string_view what, std::string_view with) {
  const std::size_t at = text.find(what);
  if (at == std::string::npos) {
    std::fprintf(stderr, "probe: the splash page lacks %.*s\n", static_cast<int>(what.size()),
                 what.data());
    std::exit(2);
  }
  text.replace(at, what.size(), with);
}

// The real asset server, plus two variants of the splash page served with the splash
// page's own header: one with an inline script added, one with the splash script inlined.
std::shared_ptr<const platform::Context> probe_context() {
  auto built = config::generated_context(config::builtin_assets(), platform::backend_supplies());
  if (!built.ok()) {
    std::fprintf(stderr, "probe: %s\n", built.error().c_str());
    std::exit(2);
  }
  auto context = std::make_shared<platform::Context>(std::move(built.value()));
  auto real = context->serve_asset;
  context->serve_asset = [real](std::string_view path) -> std::optional<platform::AssetResponse> {
    if (path != "/inline.html" && path != "/hashed.html") return real(path);
    auto page = real("/index.html");
    auto script = real("/splash.js");
    if (!page || !script || page->table_path != "/index.html") return std::nullopt;
    if (path == "/inline.html") {
      replace_once(page->body, "</main>", std::string("</main>") + std::string(kInlineScript));
    } else {
      replace_once(page->body, kSplashScriptTag, "<script>" + script->body + "</script>");
    }
    return page;
  };
  return context;
}

void print_policy(const platform::Context& context, std::string_view path) {
  auto response = context.serve_asset(path);
  std::string line = "policy " + std::string(path) + " ";
  if (!response) {
    line += "(not served)";
  } else if (!response->content_security_policy) {
    line += "(none)";
  } else {
    line += *response->content_security_policy;
  }
  print_line(line);
}

void close_main(const platform::AppHandle& app) {
  (void)app->post([app] {
    if (auto w = app->window("main")) (void)w->destroy();
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "policy" && mode != "reject") {
    std::fprintf(stderr, "usage: policy_probe policy|reject\n");
    return 2;
  }
  auto context = probe_context();
  if (mode == "policy") {
    print_policy(*context, "/index.html");
    print_policy(*context, "/splash.css");
  }

  auto connects = std::make_shared<int>(0);
  platform::AppSetup setup;
  setup.command_handler = [mode, connects](const platform::AppHandle& app,
                                           platform::CommandCall call) {
    print_line(call.name);
    if (call.name != "connect" || !call.window) return false;
    if (mode == "reject") {
      call.responder->reject(kRejectText);
      (void)call.window->eval(std::string(kReportRaw));
      return true;
    }
    call.responder->resolve_null();
    if (++*connects == 1) {
      // The first page: did its inline script run? The answer moves on to the next page.
      (void)call.window->eval(std::string(kReportTitle));
    } else {
      close_main(app);
    }
    return true;
  };
  setup.setup = [mode](const platform::AppHandle& app) -> Status {
    platform::WindowBuilder b;
    b.label = "main";
    b.start = platform::AppPage{mode == "policy" ? "inline.html" : "index.html"};
    b.inner_size = platform::LogicalSize{400, 300};
    b.on_title_changed = [app](const platform::WindowRef& window, const std::string& title) {
      print_line("title " + title);
      if (title.starts_with("raw ")) close_main(app);
      if (title.starts_with("checked ")) {
        // On to the splash script inlined, which runs only by its hash.
        if (auto next = url::parse("tovik://localhost/hashed.html")) (void)window->navigate(*next);
      }
    };
    auto built = app->build_window(std::move(b));
    if (!built.ok()) return Failure{built.error()};
    // A page that never gets there must not hang the test.
    platform::spawn_detached([] {
      std::this_thread::sleep_for(std::chrono::seconds(30));
      print_line("timeout");
      std::_Exit(3);
    });
    return ok_status();
  };
  auto runtime = platform::build_app(std::move(setup), context);
  if (!runtime.ok()) {
    std::fprintf(stderr, "probe failed to start: %s\n", runtime.error().c_str());
    return 101;
  }
  return runtime.value()->run();
}
