// Reading the core's answer to "ticket": an accepted ticket, the core's own message, or
// one of the shell's two texts for answers it cannot use.

#include "shell/ticket.hpp"

#include <optional>

#include "shell/core_channel.hpp"
#include "tovik/text.hpp"

namespace tovik::shell {

namespace {

constexpr std::size_t kMaxTokenBytes = 255;
constexpr std::size_t kMaxPortDigits = 5;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_token_byte(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || c == '.';
}

// At most five digits keep `value` under 100000, so it cannot overflow; 0 and anything above 65535
// fail, and leading zeros pass, so "08080" reads as 8080.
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

// Between 1 and 255 bytes of digits, a to f and full stops.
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

  // After the line end is stripped, fewer than three bytes cannot start either answer.
  if (line.size() < 3) return Failure(kCoreLinkFailure);
  // "err " with nothing after it falls through to the "ok " test and reads as a link failure.
  if (line.starts_with("err ") && line.size() >= 5) {
    return Failure(text::first_scalars(line.substr(4), kTicketMessageLimit));
  }
  if (!line.starts_with("ok ")) return Failure(kCoreLinkFailure);

  const std::string_view rest = line.substr(3);
  // Only the first space splits: "ok 8080 ab.12" gives port 8080 and token "ab.12", while any
  // further space lands in the token and fails is_token.
  const std::size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return Failure(kUnreadableAnswer);
  const auto port = parse_port(rest.substr(0, blank));
  const std::string_view token = rest.substr(blank + 1);
  if (!port || !is_token(token)) return Failure(kUnreadableAnswer);
  return Ticket{*port, std::string(token)};
}

}  // namespace tovik::shell
