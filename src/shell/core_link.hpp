#pragma once
// The shell's one link to the core: the object that owns the channel, the lock that keeps
// exchanges apart, the port of the core page and the token that waits for that page.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/guarded.hpp"
#include "shell/core_channel.hpp"
#include "shell/ticket.hpp"
#include "tovik/result.hpp"

namespace tovik::shell {

// The shell's state, one per process: start-up makes it, registers it with the
// application and hands it to every hook that talks to the core.
struct Shell {
  explicit Shell(CoreStreams streams = CoreStreams()) : streams(std::move(streams)) {}
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The token of an accepted ticket, waiting for the next core page to finish loading.
  Guarded<std::optional<std::string>> pending_token;
  // Held for one whole exchange, so exchanges with the core never overlap.
  GuardedLock core_lock;
  // The core page's port as far as the shell knows it: 0 until a ticket is accepted, and
  // written only by request_ticket.
  std::atomic<std::uint16_t> CORE_PORT{0};
  // Used only with core_lock held.
  CoreStreams streams;
};

// One exchange: writes the word and a line feed, reads one answer line (line end kept).
// Blocks without a time limit; never call it on the main thread.
Result<std::string> ask_core(Shell& shell, std::string_view word);

// Asks the core for a ticket. An accepted ticket's port is in CORE_PORT before the ticket
// is returned, so whoever acts on it finds the port there.
Result<Ticket> request_ticket(Shell& shell);

}  // namespace tovik::shell
