// The hand-over of a ticket's token to the core page that has finished loading.

#include "shell/bootstrap.hpp"

#include <string>
#include <utility>

#include "shell/core_page.hpp"
#include "shell/navigation_guard.hpp"
#include "shell/page_scripts.hpp"
#include "tovik/threads.hpp"

namespace tovik::shell {

// Acts only on finished loads that carry both an address and a window; a core page gets its
// bootstrap on a detached thread, and in dev builds a page from the served asset origins gets the
// banner script instead.
void on_page_load(const platform::AppHandle& app, const std::shared_ptr<Shell>& shell,
                  bool dev_build, const platform::PageLoadEvent& event) {
  if (event.kind != platform::PageLoadEvent::Kind::Finished || !event.address || !event.window) {
    return;
  }
  const url::Url& address = *event.address;
  if (is_core_page_url(address, shell->CORE_PORT.load(std::memory_order_relaxed))) {
    platform::spawn_detached(
        [job = BootstrapJob{event.window, http_port(address), shell}]() mutable {
          bootstrap_page(std::move(job));
        });
    return;
  }
  if (dev_build && app && is_allowed_url(address, 0, app->served_asset_origins()))
    (void)event.window->eval(std::string(kDevBannerScript));
}

void bootstrap_page(BootstrapJob job) {
  Shell& shell = *job.shell;

  std::optional<std::string> taken;
  {
    auto pending = shell.pending_token.lock();
    // The exchange empties the slot, so a waiting token goes to one page at most; a broken lock
    // counts as no token and leads to a fresh ticket.
    if (!pending.broken()) taken = std::exchange(*pending, std::nullopt);
  }

  Ticket ticket;
  if (taken) {
    ticket = Ticket{shell.CORE_PORT.load(std::memory_order_relaxed), std::move(*taken)};
  } else {
    auto fresh = request_ticket(shell);
    if (!fresh) {
      (void)job.window->eval(bootstrap_failed_script(fresh.error()));
      return;
    }
    ticket = std::move(fresh.value());
  }

  // When the ports differ, the token is parked and the window moved; the new page's finished load
  // then takes it through the waiting-token branch.
  if (job.page_port == ticket.port) {
    (void)job.window->eval(bootstrap_script(ticket.token));
    return;
  }

  // The core now serves elsewhere: the token waits for the page on the new port.
  {
    auto pending = shell.pending_token.lock();
    if (!pending.broken()) *pending = ticket.token;
  }
  (void)job.window->navigate(core_page_url(ticket.port));
}

}  // namespace tovik::shell
