#pragma once
// The one command the splash page may call: fetch a ticket, keep its token for the core
// page and move the calling window there.

#include <memory>
#include <optional>

#include "shell/core_link.hpp"
#include "tovik/app.hpp"

namespace tovik::shell {

// The bridge's command handler: takes "connect" (exactly) and leaves every other name.
bool dispatch_command(const std::shared_ptr<Shell>& shell, platform::CommandCall call);

// Starts the ticket request on a worker of the background task runner and answers the
// call once it has ended. Never blocks.
void connect(std::shared_ptr<Shell> shell, platform::CommandCall call);

// Answers the call from what the worker's job gave: nullopt when it ended without a result.
void answer_connect(Shell& shell, const platform::CommandCall& call,
                    std::optional<Result<Ticket>> looked_up);

}  // namespace tovik::shell
