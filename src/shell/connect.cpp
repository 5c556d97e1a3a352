// The one command the splash page may call: fetch a ticket, keep its token for the core
// page and move the calling window there.

#include "shell/shell.hpp"

namespace tovik::shell {

bool dispatch_command(const platform::AppHandle& app, platform::CommandCall call) {
  if (call.name != "connect") return false;
  // The exchange with the core can wait without limit; it must never hold up the main
  // thread, so the whole command runs as a background task.
  platform::spawn_detached(
      [app, call = std::move(call)]() mutable { connect(app, std::move(call)); });
  return true;
}

Result<Ticket> connect_blocking_lookup(const platform::AppHandle& app) {
  auto shell = app->state<Shell>();
  if (!shell) return Result<Ticket>::failure(std::string(kCoreLinkFailure));
  return request_ticket(*shell);
}

void connect(platform::AppHandle app, platform::CommandCall call) {
  auto& responder = *call.responder;
  if (!call.window) {
    responder.reject("the calling webview is not the only webview of its window");
    return;
  }

  Result<Ticket> result = Result<Ticket>::failure(std::string(kCoreLinkFailure));
  try {
    result = connect_blocking_lookup(app);
  } catch (...) {
    // A worker that ends without a result reads to the page as an unusable core link.
    responder.reject(std::string(kCoreLinkFailure));
    return;
  }
  if (!result.ok()) {
    responder.reject(result.error());
    return;
  }
  Ticket& ticket = result.value();

  auto shell = app->state<Shell>();
  {
    auto pending = shell->pending_token.lock();
    if (pending.broken()) {
      responder.reject(std::string(kCoreLinkFailure));
      return;
    }
    *pending = ticket.token;
  }

  Status navigated = call.window->navigate(core_page_url(ticket.port));
  if (!navigated.ok()) {
    responder.reject(navigated.error());
    return;
  }
  responder.resolve_null();
}

}  // namespace tovik::shell
