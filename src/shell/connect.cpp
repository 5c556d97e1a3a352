// The connect command: the ticket's port is known before its token is stored, and the
// token is stored before the window is asked to move, so the guard and the bootstrap find
// what they need when the core page loads.

#include "shell/connect.hpp"

#include <string>
#include <utility>

#include "shell/core_page.hpp"
#include "tovik/background.hpp"

namespace tovik::shell {

bool dispatch_command(const std::shared_ptr<Shell>& shell, platform::CommandCall call) {
  if (call.name != "connect") return false;
  connect(shell, std::move(call));
  return true;
}

void connect(std::shared_ptr<Shell> shell, platform::CommandCall call) {
  if (!call.window) {
    call.responder->reject("the calling webview is not the only webview of its window");
    return;
  }
  // The exchange with the core can wait without limit; it must never hold up the main
  // thread, so the ticket is looked up on a worker.
  auto connect_blocking_lookup = [shell] { return request_ticket(*shell); };
  platform::run_in_background<Result<Ticket>>(
      std::move(connect_blocking_lookup),
      [shell, call = std::move(call)](std::optional<Result<Ticket>> looked_up) {
        answer_connect(*shell, call, std::move(looked_up));
      });
}

void answer_connect(Shell& shell, const platform::CommandCall& call,
                    std::optional<Result<Ticket>> looked_up) {
  platform::CommandResponder& responder = *call.responder;
  // A worker that ends without a result reads to the page as an unusable core link.
  if (!looked_up) return responder.reject(std::string(kCoreLinkFailure));
  if (!looked_up->ok()) return responder.reject(looked_up->error());
  const Ticket& ticket = looked_up->value();

  {
    auto pending = shell.pending_token.lock();
    if (pending.broken()) return responder.reject(std::string(kCoreLinkFailure));
    *pending = ticket.token;
  }

  Status navigated = call.window->navigate(core_page_url(ticket.port));
  if (!navigated.ok()) return responder.reject(navigated.error());
  responder.resolve_null();
}

}  // namespace tovik::shell
