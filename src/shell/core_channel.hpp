#pragma once
// The line channel to the core over two byte streams: one request line out, one answer
// line back, and whatever the core sent after that line kept for the next exchange.

#include <cstddef>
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

// Where the first line feed of `bytes` is, if there is one.
using LineFeedSearch = std::function<std::optional<std::size_t>(std::string_view bytes)>;
std::optional<std::size_t> find_line_feed(std::string_view bytes);

// Bytes read from the core and not yet handed out as answers. Each byte is handed to the
// search for a line feed once, however many pieces a long line arrives in: the reader's
// cost grows with what arrives, not with how it was cut.
class AnswerBuffer {
 public:
  explicit AnswerBuffer(LineFeedSearch search = find_line_feed) : search_(std::move(search)) {}

  void append(std::string_view piece) { bytes_.append(piece); }
  // The length of the first line, line feed included; nullopt while no line feed is here.
  std::optional<std::size_t> line_length();
  // Takes the first `length` bytes out; the rest begins the next line.
  std::string take(std::size_t length);
  bool empty() const { return bytes_.empty(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  LineFeedSearch search_;
  std::string bytes_;
  std::size_t searched_ = 0;  // leading bytes known to hold no line feed
};

// The two ends of the core channel and the read buffer of its answers. The buffer lives
// as long as the streams: whatever the core sent after one answer line begins the next.
class CoreStreams {
 public:
  // No streams: every exchange fails.
  CoreStreams() = default;
  // The shell's taken-over standard streams, or pipes that a test stands in for the core,
  // each with its test of whether a console stands in front of the channel. `search` looks
  // for the end of each answer line.
  explicit CoreStreams(platform::StandardStreams streams, LineFeedSearch search = find_line_feed)
      : streams_(std::move(streams)), answers_(std::move(search)) {}

  // One exchange: writes the word and a line feed, reads one answer line (line end kept).
  // Every failure gives kCoreLinkFailure. Blocks without a time limit; the caller makes
  // sure that exchanges never overlap.
  Result<std::string> exchange_line(std::string_view word);

 private:
  // Whether the channel faces a console, so that the core cannot be reached. Streams
  // without a console test face none.
  bool input_is_console() const;
  // Reads until the buffer holds a whole line or the stream ends.
  std::optional<std::size_t> fill_line();

  platform::StandardStreams streams_;
  AnswerBuffer answers_;
  bool ended_ = false;  // the core closed its end: nothing more will arrive
};

}  // namespace tovik::shell
