// The core channel against a real pipe pair standing in for the core.

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core_link.hpp"
#include "support/break_lock.hpp"
#include "support/fake_core.hpp"

namespace tovik::shell {
namespace {

using namespace std::chrono_literals;
using testing::FakeCore;

std::future<Result<std::string>> ask_async(Shell& shell, std::string word) {
  return std::async(std::launch::async, [&shell, word] { return ask_core(shell, word); });
}

// The line-feed search of the channel, counting the bytes it looks at: up to the line feed
// it finds, or all it is given. That is the reader's cost, which must grow with what
// arrives and not with how it was cut into pieces.
LineFeedSearch counting_search(std::uint64_t& looked_at) {
  return [&looked_at](std::string_view bytes) {
    const std::optional<std::size_t> found = find_line_feed(bytes);
    looked_at += found ? *found + 1 : bytes.size();
    return found;
  };
}

// The answer once it has come, failing the test when it does not come in time.
Result<std::string> await(std::future<Result<std::string>>& pending) {
  if (pending.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "no answer in time";
    std::abort();  // the worker would outlive the pipes it reads
  }
  return pending.get();
}

TEST(CoreChannel, WritesTheWordAndOneLineFeed) {
  for (const std::string word : {"ticket", "browser"}) {
    FakeCore core;
    auto shell = core.make_shell();
    auto pending = ask_async(*shell, word);
    EXPECT_EQ(core.read_request(), word + "\n");
    core.answer("ok\n");
    auto answer = await(pending);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value(), "ok\n");
    EXPECT_FALSE(core.has_request());
  }
}

TEST(CoreChannel, KeepsTheLineEndTheCoreSent) {
  FakeCore core;
  auto shell = core.make_shell();
  auto pending = ask_async(*shell, "ticket");
  core.read_request();
  // The answer may arrive in pieces; the line ends only at the line feed.
  core.answer("ok 80");
  core.answer("80 ab\r");
  core.answer("\n");
  auto answer = await(pending);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "ok 8080 ab\r\n");
}

TEST(CoreChannel, TwoLinesInOnePieceAnswerTwoExchanges) {
  FakeCore core;
  auto shell = core.make_shell();
  core.answer("first\nsecond\n");
  auto one = ask_core(*shell, "ticket");
  auto two = ask_core(*shell, "browser");  // must not wait for more input
  ASSERT_TRUE(one.ok());
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(one.value(), "first\n");
  EXPECT_EQ(two.value(), "second\n");
  EXPECT_EQ(core.drain_requests(), "ticket\nbrowser\n");
}

TEST(CoreChannel, ALongLineInManyPiecesIsSearchedOnce) {
  FakeCore core;
  std::uint64_t searched = 0;
  auto shell = std::make_shared<Shell>(CoreStreams(core.ends(), counting_search(searched)));
  // Far more than one read takes, and more than a pipe holds, so it arrives in hundreds of
  // pieces; a second line and the start of a third come behind it.
  std::string line = "ok ";
  for (int i = 0; line.size() < (1u << 20); ++i) line += std::to_string(i % 10);
  line += "\n";
  auto pending = ask_async(*shell, "ticket");
  EXPECT_EQ(core.read_request(), "ticket\n");
  core.answer(line + "second\r\nthi");
  auto answer = await(pending);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), line);
  // Looking at the whole buffer again after every piece costs the square of the length.
  EXPECT_LE(searched, 2 * line.size() + 8192);

  auto second = ask_core(*shell, "browser");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), "second\r\n");
  core.answer("rd\n");
  auto third = ask_core(*shell, "ticket");
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(third.value(), "third\n");
}

TEST(AnswerBuffer, FindsEachLineWhereverThePiecesEnd) {
  // Pieces of one byte up to the whole text, so every cut falls somewhere in a line.
  const std::string text = "ok 1\nerr two words\r\n\nlast";
  const std::vector<std::string> lines = {"ok 1\n", "err two words\r\n", "\n"};
  for (std::size_t piece = 1; piece <= text.size(); ++piece) {
    SCOPED_TRACE(piece);
    std::uint64_t searched = 0;
    AnswerBuffer buffer(counting_search(searched));
    std::vector<std::string> taken;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      buffer.append(std::string_view(text).substr(at, piece));
      while (auto length = buffer.line_length()) taken.push_back(buffer.take(*length));
    }
    EXPECT_EQ(taken, lines);
    EXPECT_EQ(buffer.take(buffer.size()), "last");
    EXPECT_LE(searched, text.size());
  }
}

TEST(CoreChannel, PartOfALineThenEndOfFileIsTheAnswer) {
  FakeCore core;
  auto shell = core.make_shell();
  core.answer("ok 1 é");
  core.close_answers();
  auto answer = ask_core(*shell, "ticket");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "ok 1 é");
  // Nothing is left: the next exchange meets the end of the stream.
  auto next = ask_core(*shell, "ticket");
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error(), kCoreLinkFailure);
}

TEST(CoreChannel, FailuresOfTheChannelReadAsOneText) {
  struct Case {
    const char* name;
    std::string bytes;   // what the core sends
    bool close = false;  // and whether it then closes the stream
  };
  const Case cases[] = {
      {"end of file first", "", true},
      {"byte 0xFF", "ok \xFF\n"},
      {"truncated sequence at the line end", "err \xC3\n"},
      {"surrogate", "err \xED\xA0\x80\n"},
      {"overlong", "err \xC0\xAF\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCore core;
    auto shell = core.make_shell();
    core.answer(c.bytes);
    if (c.close) core.close_answers();
    auto answer = ask_core(*shell, "ticket");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Open Tovik from the Tovik app.");
    EXPECT_EQ(core.drain_requests(), "ticket\n");
  }
}

TEST(CoreChannel, AnUnreadableLineIsConsumed) {
  FakeCore core;
  auto shell = core.make_shell();
  core.answer("\xFF\nok\n");
  EXPECT_FALSE(ask_core(*shell, "ticket").ok());
  auto next = ask_core(*shell, "ticket");
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.value(), "ok\n");
}

TEST(CoreChannel, AConsoleGetsNoRequest) {
  FakeCore core;
  int asked = 0;
  Shell shell(CoreStreams(core.ends([&] {
    ++asked;
    return true;
  })));
  core.answer("ok\n");  // would be read if the channel went ahead
  for (const char* word : {"ticket", "browser"}) {
    auto answer = ask_core(shell, word);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), kCoreLinkFailure);
  }
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(core.has_request());
}

TEST(CoreChannel, StreamsWithoutAConsoleTestFaceNoConsole) {
  FakeCore core;
  Shell shell(CoreStreams(core.ends(nullptr)));
  core.answer("ok\n");
  auto answer = ask_core(shell, "ticket");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "ok\n");
}

TEST(CoreChannel, NoStreamsFailEveryExchange) {
  Shell shell;
  for (const char* word : {"ticket", "browser"}) {
    auto answer = ask_core(shell, word);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), kCoreLinkFailure);
  }
}

TEST(CoreChannel, ACoreThatHasGoneIsAFailureNotASignal) {
  FakeCore core;
  auto shell = core.make_shell();
  core.close_requests();  // writing now raises SIGPIPE unless the shell ignores it
  core.answer("ok\n");
  auto answer = ask_core(*shell, "ticket");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), kCoreLinkFailure);
}

TEST(CoreChannel, ExchangesNeverOverlap) {
  FakeCore core;
  auto shell = core.make_shell();
  auto first = ask_async(*shell, "ticket");
  EXPECT_EQ(core.read_request(), "ticket\n");
  auto second = ask_async(*shell, "browser");
  // The second request waits behind the first exchange, however long it takes.
  EXPECT_FALSE(core.has_request(300ms));
  core.answer("one\n");
  EXPECT_EQ(core.read_request(), "browser\n");
  core.answer("two\n");
  auto a = await(first);
  auto b = await(second);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(a.value(), "one\n");
  EXPECT_EQ(b.value(), "two\n");
}

TEST(CoreChannel, ABrokenCoreLockFailsAtOnce) {
  FakeCore core;
  auto shell = core.make_shell();
  tovik::testing::break_lock(shell->core_lock);
  core.answer("ok\n");
  auto answer = ask_core(*shell, "ticket");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), kCoreLinkFailure);
  EXPECT_FALSE(core.has_request());
  // The lock stays usable, and stays broken.
  EXPECT_FALSE(ask_core(*shell, "browser").ok());
}

}  // namespace
}  // namespace tovik::shell
