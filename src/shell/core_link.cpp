// The exchanges of the shell with the core, one at a time.

#include "shell/core_link.hpp"

namespace tovik::shell {

Result<std::string> ask_core(Shell& shell, std::string_view word) {
  auto held = shell.core_lock.lock();
  if (held.broken()) return Failure(kCoreLinkFailure);
  return shell.streams.exchange_line(word);
}

Result<Ticket> request_ticket(Shell& shell) {
  auto answer = ask_core(shell, "ticket");
  if (!answer) return Failure(answer.error());
  auto ticket = parse_ticket_answer(answer.value());
  if (ticket) shell.CORE_PORT.exchange(ticket.value().port);
  return ticket;
}

}  // namespace tovik::shell
