#pragma once
// The page-load bootstrap: a core page that has finished loading gets a ticket's token
// through its bootstrap hook, on a thread of its own so the main thread never waits for
// the core.

#include <cstdint>
#include <memory>
#include <optional>

#include "shell/core_link.hpp"
#include "tovik/app.hpp"

namespace tovik::shell {

// One bootstrap: the window whose core page finished loading, and that page's port.
struct BootstrapJob {
  platform::WindowRef window;
  std::uint16_t page_port = 0;
  std::shared_ptr<Shell> shell;
};

// The page-load hook of every shell window. `dev_build` is the flag read when the
// window's builder was made.
void on_page_load(const platform::AppHandle& app, const std::shared_ptr<Shell>& shell,
                  bool dev_build, const platform::PageLoadEvent& event);

// The body of one bootstrap thread: the waiting token or a fresh ticket, then the
// hand-over, the failure hook, or a move to the core page on the ticket's port.
void bootstrap_page(BootstrapJob job);

}  // namespace tovik::shell
