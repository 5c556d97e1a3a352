// Tickets: the core page's port and the token that the page expects.

#include <string>

#include "shell/core_link.hpp"
#include "shell/shell.hpp"
#include "shell/text.hpp"

namespace tovik::shell {

std::atomic<std::uint16_t> CORE_PORT{0};

namespace {

constexpr std::size_t kMaxTokenBytes = 255;
constexpr std::size_t kMaxPortDigits = 5;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_token_byte(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || c == '.';
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > kMaxPortDigits) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool is_token(std::string_view text) {
  if (text.empty() || text.size() > kMaxTokenBytes) return false;
  for (char c : text) {
    if (!is_token_byte(c)) return false;
  }
  return true;
}

}  // namespace

Result<Ticket> parse_ticket_answer(std::string_view answer) {
  std::string_view line = answer;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);

  const auto refuse = [](std::string_view text) {
    return Result<Ticket>::failure(std::string(text));
  };
  if (line.size() < 3) return refuse(kCoreLinkFailure);
  if (line.starts_with("err ") && line.size() >= 5) {
    return refuse(first_scalars(line.substr(4), kTicketMessageLimit));
  }
  if (!line.starts_with("ok ")) return refuse(kCoreLinkFailure);

  const std::string_view rest = line.substr(3);
  const std::size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return refuse(kUnreadableAnswer);
  const auto port = parse_port(rest.substr(0, blank));
  const std::string_view token = rest.substr(blank + 1);
  if (!port || !is_token(token)) return refuse(kUnreadableAnswer);
  return Ticket{*port, std::string(token)};
}

Result<Ticket> request_ticket(Shell& shell) {
  auto answer = ask_core(shell, "ticket");
  if (!answer) return Result<Ticket>::failure(answer.error());
  auto ticket = parse_ticket_answer(answer.value());
  // Stored before the ticket is handed back, so whoever acts on it finds the port here.
  if (ticket) CORE_PORT.exchange(ticket.value().port);
  return ticket;
}

url::Url core_page_url(std::uint16_t port) {
  const std::string text = "http://127.0.0.1:" + std::to_string(port) + "/desktop";
  if (auto parsed = url::parse(text)) return *parsed;
  // Every port gives a valid address; should the parser ever disagree, the same value is
  // put together by hand.
  url::Url address;
  address.scheme = "http";
  address.host_kind = url::HostKind::IPv4;
  address.host = "127.0.0.1";
  if (port != 80) address.port = port;
  address.path = {"desktop"};
  return address;
}

}  // namespace tovik::shell
