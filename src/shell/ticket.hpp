#pragma once
// Tickets: the port on which the core serves its page, and the token that the page
// expects, as read from one answer of the core.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tovik/result.hpp"

namespace tovik::shell {

inline constexpr std::string_view kUnreadableAnswer = "Tovik sent an unreadable answer.";
// The longest error message of an "err" answer that reaches the page, in scalar values.
inline constexpr std::size_t kTicketMessageLimit = 300;

struct Ticket {
  std::uint16_t port = 0;
  std::string token;
};

// Reads one ticket answer as the core sent it (line end included). Stores nothing.
Result<Ticket> parse_ticket_answer(std::string_view answer);

}  // namespace tovik::shell
