// A small program on the real backend: one window on a built-in page that carries an
// inline script and an external one, under the same content security policy as the
// shell's pages. Both scripts call the bridge; the program prints each command name it
// receives, one per line, and ends once the window has been closed.

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "tovik/runtime.hpp"

namespace {

using namespace tovik;

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>probe</title></head><body>"
    "<script>window.__TOVIK_BRIDGE__.invoke(\"inline\");</script>"
    "<script src=\"probe.js\"></script></body></html>";
constexpr const char* kScript = "window.__TOVIK_BRIDGE__.invoke(\"external\");";

std::optional<platform::AssetResponse> serve(std::string_view path) {
  platform::AssetResponse response;
  if (path == "/probe.js") {
    response.table_path = "/probe.js";
    response.body = kScript;
    response.content_type = "text/javascript";
    return response;
  }
  response.table_path = "/index.html";
  response.body = kPage;
  response.content_type = "text/html";
  response.content_security_policy =
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
      "connect-src ipc: http://ipc.localhost";
  return response;
}

}  // namespace

int main() {
  auto context = std::make_shared<platform::Context>();
  context->config.identifier = "app.tovik.policy-probe";
  context->serve_asset = serve;
  context->page_scripts = platform::bridge_page_scripts();
  auto grant = platform::LabelPattern::compile("main");
  for (const char* name : {"inline", "external"}) {
    platform::CommandGrant g;
    g.window_patterns.push_back(*grant);
    context->ipc_allow_list.ipc_allow_list[name].push_back(g);
  }

  platform::AppSetup setup;
  setup.command_handler = [](const platform::AppHandle& app, platform::CommandCall call) {
    std::printf("%s\n", call.name.c_str());
    std::fflush(stdout);
    call.responder->resolve_null();
    if (call.name == "external") {
      // Give an inline script that might still run its chance, then close the window.
      platform::spawn_detached([app] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        (void)app->post([app] {
          if (auto w = app->window("main")) (void)w->destroy();
        });
      });
    }
    return true;
  };
  setup.setup = [](const platform::AppHandle& app) -> Status {
    platform::WindowBuilder b;
    b.label = "main";
    b.start = platform::AppPage{"index.html"};
    b.inner_size = platform::LogicalSize{400, 300};
    auto built = app->build_window(std::move(b));
    if (!built.ok()) return fail(built.error());
    return ok_status();
  };
  auto runtime = platform::build_app(std::move(setup), context);
  if (!runtime.ok()) {
    std::fprintf(stderr, "probe failed to start: %s\n", runtime.error().c_str());
    return 101;
  }
  return runtime.value()->run();
}
