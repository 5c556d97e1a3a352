// Ticket answers, CORE_PORT and the core page address.

#include <gtest/gtest.h>

#include "shell/core_link.hpp"
#include "shell/core_page.hpp"
#include "shell/ticket.hpp"
#include "support/fake_core.hpp"

namespace tovik::shell {
namespace {

// These two fixed texts are the only ones the shell produces. The first is for an ok answer that
// fails its checks, and the second is for an answer of neither form or a broken link.
constexpr std::string_view kUnreadable = "Tovik sent an unreadable answer.";
constexpr std::string_view kLinkFailure = "Open Tovik from the Tovik app.";

struct Accepted {
  std::string answer;
  std::uint16_t port;
  std::string token;
};

// An accepted answer is ok and a space, then a port of one to five decimal digits worth 1 to
// 65535. Leading zeros are allowed, so 00080 gives 80. Then come one space and a token of 1 to 255
// characters from 0-9, a-f and the dot, and finally any run of CR and LF.
TEST(TicketAnswer, Accepted) {
  const Accepted cases[] = {
      {"ok 8080 0123abcd.ef\r\n", 8080, "0123abcd.ef"},
      {"ok 8080 0123abcd.ef", 8080, "0123abcd.ef"},
      {"ok 8080 abc\n\r\n\r", 8080, "abc"},  // every CR and LF at the end, in any order
      {"ok 65535 a\n", 65535, "a"},
      {"ok 1 .\n", 1, "."},
      {"ok 00080 f\n", 80, "f"},
      {"ok 80 f\n", 80, "f"},
      {"ok 1 " + std::string(255, 'a') + "\n", 1, std::string(255, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto ticket = parse_ticket_answer(c.answer);
    ASSERT_TRUE(ticket.ok()) << ticket.error();
    EXPECT_EQ(ticket.value().port, c.port);
    EXPECT_EQ(ticket.value().token, c.token);
  }
}

// An err answer returns the text after err and its space, with the trailing CR and LF removed. So
// err followed by two spaces yields a single space, and tabs and quotes pass through unchanged.
TEST(TicketAnswer, Refused) {
  struct Refused {
    std::string answer;
    std::string_view error;
  };
  const Refused cases[] = {
      // Ok answers that fail the checks.
      {"ok 65536 ab\n", kUnreadable},
      {"ok 99999 ab\n", kUnreadable},
      {"ok 0 ab\n", kUnreadable},
      {"ok 00000 ab\n", kUnreadable},
      {"ok 000001 ab\n", kUnreadable},
      {"ok +80 ab\n", kUnreadable},
      {"ok 8a ab\n", kUnreadable},
      {"ok \n", kUnreadable},
      {"ok ", kUnreadable},
      {"ok 8080\n", kUnreadable},
      {"ok 8080 \n", kUnreadable},
      {"ok  8080 ab\n", kUnreadable},
      {"ok 8080 aB\n", kUnreadable},
      {"ok 8080 ab cd\n", kUnreadable},
      {"ok 8080 abg\n", kUnreadable},
      // The characters just outside the digits and a to f.
      {"ok 80/ ab\n", kUnreadable},
      {"ok 8:0 ab\n", kUnreadable},
      {"ok 8080 ab/\n", kUnreadable},
      {"ok 8080 a:b\n", kUnreadable},
      {"ok 8080 `ab\n", kUnreadable},
      {"ok 8080 ab \n", kUnreadable},
      {"ok 8080 ab\t\n", kUnreadable},
      {"ok 1 " + std::string(256, 'a') + "\n", kUnreadable},
      // Neither form.
      {"OK 8080 ab\n", kLinkFailure},
      {"Ok 8080 ab\n", kLinkFailure},
      {" ok 8080 ab\n", kLinkFailure},
      {"err \n", kLinkFailure},
      {"err\n", kLinkFailure},
      {"ok\n", kLinkFailure},
      // The blank after "ok" and "err" belongs to the word: glued to the port, or with another
      // byte in its place, the answer is neither form, never a port read from what follows.
      {"ok8080 ab\n", kLinkFailure},
      {"okX8080 ab\n", kLinkFailure},
      {"ok\t8080 ab\n", kLinkFailure},
      {"ok:8080 ab\n", kLinkFailure},
      {"errX busy\n", kLinkFailure},
      {"err\tbusy\n", kLinkFailure},
      {"errbusy\n", kLinkFailure},
      {"\r\n", kLinkFailure},
      {"", kLinkFailure},
      {"yes 8080 ab\n", kLinkFailure},
      {"error bad\n", kLinkFailure},
      // Err answers carry the core's own message.
      {"err  \n", " "},
      {"err no ticket for you\r\n", "no ticket for you"},
      {"err a \"q\"\tb\n", "a \"q\"\tb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto ticket = parse_ticket_answer(c.answer);
    ASSERT_FALSE(ticket.ok());
    EXPECT_EQ(ticket.error(), c.error);
  }
}

// The cut counts scalar values, not bytes. 301 ASCII characters give the first 300. 300 é
// characters (600 bytes) stay whole, and a 301st character is dropped.
TEST(TicketAnswer, ErrorMessagesAreCutTo300Characters) {
  const std::string ascii301 = std::string(300, 'x') + "y";
  auto cut = parse_ticket_answer("err " + ascii301 + "\n");
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), std::string(300, 'x'));

  std::string wide300;
  for (int i = 0; i < 300; ++i) wide300 += "é";  // 600 bytes
  auto whole = parse_ticket_answer("err " + wide300 + "\n");
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error(), wide300);

  auto wide_cut = parse_ticket_answer("err " + wide300 + "한\n");
  ASSERT_FALSE(wide_cut.ok());
  EXPECT_EQ(wide_cut.error(), wide300);
}

// Each test writes the core's answers into the pipe before calling request_ticket, so the shell's
// read finds them already waiting.
class RequestTicket : public ::testing::Test {
 protected:
  testing::FakeCore core;
  std::shared_ptr<Shell> shell = core.make_shell();
};

// request_ticket writes the single line ticket, reads one answer line, and stores the port in
// CORE_PORT only when the answer is accepted.
TEST_F(RequestTicket, AnAcceptedTicketSetsCorePort) {
  core.answer("ok 8080 0123abcd.ef\r\n");
  auto ticket = request_ticket(*shell);
  ASSERT_TRUE(ticket.ok());
  EXPECT_EQ(ticket.value().port, 8080);
  EXPECT_EQ(ticket.value().token, "0123abcd.ef");
  EXPECT_EQ(shell->CORE_PORT.load(), 8080);
  EXPECT_EQ(core.drain_requests(), "ticket\n");
}

// The three queued answers are consumed one line per request. AA fails the token check, err busy
// returns the core's text, and hello is neither form. Once the answer end is closed, the read
// gives the link failure text. CORE_PORT keeps 9000 from the first accepted ticket throughout.
TEST_F(RequestTicket, RefusalsAndFailuresLeaveCorePortAlone) {
  core.answer("ok 9000 aa\n");
  ASSERT_TRUE(request_ticket(*shell).ok());
  core.answer("ok 9001 AA\nerr busy\nhello\n");
  for (std::string_view expected : {kUnreadable, std::string_view("busy"), kLinkFailure}) {
    auto ticket = request_ticket(*shell);
    ASSERT_FALSE(ticket.ok());
    EXPECT_EQ(ticket.error(), expected);
    EXPECT_EQ(shell->CORE_PORT.load(), 9000);
  }
  core.close_answers();
  auto failed = request_ticket(*shell);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), kLinkFailure);
  EXPECT_EQ(shell->CORE_PORT.load(), 9000);
}

// CORE_PORT starts at 0, and a refused ticket leaves it there.
TEST_F(RequestTicket, NothingAcceptedLeavesZero) {
  core.answer("err nope\n");
  EXPECT_FALSE(request_ticket(*shell).ok());
  EXPECT_EQ(shell->CORE_PORT.load(), 0);
}

// At port 80 the parsed address drops the port, so its port field is empty. At any other port the
// field holds the number.
TEST(CorePageUrl, IsTheLoopbackDesktopPage) {
  EXPECT_EQ(core_page_url(8080).href(), "http://127.0.0.1:8080/desktop");
  EXPECT_EQ(core_page_url(65535).href(), "http://127.0.0.1:65535/desktop");
  // The default port is dropped by the parser, so the address has no explicit port.
  const auto at80 = core_page_url(80);
  EXPECT_EQ(at80.href(), "http://127.0.0.1/desktop");
  EXPECT_FALSE(at80.port.has_value());
  EXPECT_EQ(core_page_url(8080).port, std::optional<std::uint16_t>(8080));
}

}  // namespace
}  // namespace tovik::shell
