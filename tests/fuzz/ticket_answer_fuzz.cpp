// Ticket answers: an accepted ticket holds a port of 1 to 65535 and a token of 1 to 255
// bytes from 0-9, a-f and ".", both read from an "ok <port> <token>" line; a refusal
// carries one of the fixed texts or the start of the core's own message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/core_channel.hpp"
#include "shell/ticket.hpp"
#include "tovik/text.hpp"

namespace {

using tovik::shell::kCoreLinkFailure;
using tovik::shell::kTicketMessageLimit;
using tovik::shell::kUnreadableAnswer;

std::string_view without_line_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

bool is_token(std::string_view token) {
  if (token.empty() || token.size() > 255) return false;
  for (char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '.')) return false;
  }
  return true;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer = tovik::fuzz::as_text(data, size);
  const std::string_view line = without_line_end(answer);
  const auto ticket = tovik::shell::parse_ticket_answer(answer);

  if (ticket) {
    const auto& [port, token] = ticket.value();
    FUZZ_CHECK(port >= 1, "port 0 accepted");
    FUZZ_CHECK(is_token(token), "token breaks the rules: " + token);
    FUZZ_CHECK(line.starts_with("ok "), "accepted without \"ok \": " + std::string(line));
    // The line is exactly "ok", the port in 1 to 5 digits (leading zeros allowed) and the
    // token, one blank between each.
    const std::string_view rest = line.substr(3);
    const std::size_t blank = rest.find(' ');
    FUZZ_CHECK(blank != std::string_view::npos && blank >= 1 && blank <= 5,
               "port part of the wrong length: " + std::string(line));
    unsigned value = 0;
    for (char c : rest.substr(0, blank)) {
      FUZZ_CHECK(c >= '0' && c <= '9', "port part not digits: " + std::string(line));
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    FUZZ_CHECK(value == port, "port read as another number: " + std::string(line));
    FUZZ_CHECK(rest.substr(blank + 1) == token, "token is not the rest of the line");
  } else {
    const std::string& error = ticket.error();
    if (error == kCoreLinkFailure || error == kUnreadableAnswer) {
      FUZZ_CHECK(!line.starts_with("err ") || line.size() < 5 || line.substr(4) == error,
                 "an error message was replaced: " + std::string(line));
    } else {
      // The core's own message: the start of what follows "err ", whole characters only,
      // at most the limit.
      FUZZ_CHECK(line.starts_with("err ") && line.size() >= 5, "an unknown refusal: " + error);
      const std::string_view message = line.substr(4);
      FUZZ_CHECK(!error.empty() && message.starts_with(error), "message is not the line's");
      if (tovik::text::is_valid_utf8(message)) {
        FUZZ_CHECK(scalar_count(error) <= kTicketMessageLimit, "message over the limit");
        FUZZ_CHECK(error.size() == message.size() || scalar_count(error) == kTicketMessageLimit,
                   "message cut short: " + error);
        FUZZ_CHECK(tovik::text::is_valid_utf8(error), "message cut inside a character");
      }
    }
  }
  return 0;
}
