#pragma once
// The line channel to the core over two byte streams: one request line out, one answer
// line back, and whatever the core sent after that line kept for the next exchange.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tovik/result.hpp"
#include "tovik/std_streams.hpp"

namespace tovik::shell {

// Every failure of the core channel itself reads the same to the page.
inline constexpr std::string_view kCoreLinkFailure = "Open Tovik from the Tovik app.";

// Bytes read from the core and not yet handed out as answers. Each byte is looked at once
// in the search for a line feed, however many pieces a long line arrives in.
class AnswerBuffer {
 public:
  void append(std::string_view piece) { bytes_.append(piece); }
  // The length of the first line, line feed included; nullopt while no line feed is here.
  std::optional<std::size_t> line_length();
  // Takes the first `length` bytes out; the rest begins the next line.
  std::string take(std::size_t length);
  bool empty() const { return bytes_.empty(); }
  std::size_t size() const { return bytes_.size(); }
  // How many bytes the searches have looked at in all: the reader's cost, which must
  // grow with what arrives and not with how it was cut into pieces.
  std::uint64_t bytes_searched() const { return bytes_searched_; }

 private:
  std::string bytes_;
  std::size_t searched_ = 0;  // leading bytes known to hold no line feed
  std::uint64_t bytes_searched_ = 0;
};

// The two ends of the core channel and the read buffer of its answers. The buffer lives
// as long as the streams: whatever the core sent after one answer line begins the next.
class CoreStreams {
 public:
  // No streams: every exchange fails.
  CoreStreams() = default;
  // The shell's taken-over standard streams, or pipes that a test stands in for the core.
  explicit CoreStreams(platform::StandardStreams streams) : streams_(std::move(streams)) {}

  const platform::ByteInput& input() const { return streams_.input; }
  const platform::ByteOutput& output() const { return streams_.output; }
  AnswerBuffer& answers() { return answers_; }
  bool& eof() { return eof_; }

  // Replaces the console test; tests use this to stand a console in front of their pipes.
  void set_console_test(std::function<bool()> test) { streams_.input_is_console = std::move(test); }
  // Whether the channel faces a console, so that the core cannot be reached. Streams
  // without a console test face none.
  bool input_is_console() const { return streams_.input_is_console && streams_.input_is_console(); }

 private:
  platform::StandardStreams streams_;
  AnswerBuffer answers_;
  bool eof_ = false;
};

// One exchange: writes the word and a line feed, reads one answer line (line end kept).
// Every failure gives kCoreLinkFailure. Blocks without a time limit; the caller makes
// sure that exchanges never overlap.
Result<std::string> exchange_line(CoreStreams& streams, std::string_view word);

}  // namespace tovik::shell
