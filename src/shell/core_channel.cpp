// The line channel to the core over the shell's standard input and output.

#include "shell/core_channel.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <span>

#include "tovik/text.hpp"

namespace tovik::shell {

namespace {

// Reads until the buffer holds a whole line or the stream ends. The length of the answer
// (line feed included, or all that is left at the end), or nullopt on a read error.
std::optional<std::size_t> fill_line(CoreStreams& streams) {
  AnswerBuffer& answers = streams.answers();
  std::array<char, 4096> piece;
  while (true) {
    if (auto length = answers.line_length()) return length;
    if (streams.eof()) return answers.size();
    const Result<std::size_t> n = streams.input().read_some(piece);
    if (!n) return std::nullopt;
    if (n.value() == 0) {
      streams.eof() = true;
    } else {
      answers.append(std::string_view(piece.data(), n.value()));
    }
  }
}

}  // namespace

Result<std::string> exchange_line(CoreStreams& streams, std::string_view word) {
  const Failure failure(kCoreLinkFailure);
  if (streams.input_is_console()) return failure;

  std::string request(word);
  request += '\n';
  // The stream is unbuffered: once every byte is written there is nothing to flush.
  if (!streams.output().write_all(request)) return failure;

  const std::optional<std::size_t> length = fill_line(streams);
  if (!length) return failure;
  if (*length == 0) return failure;  // the stream ended before this answer began

  std::string answer = streams.answers().take(*length);
  if (!text::is_valid_utf8(answer)) return failure;
  return answer;
}

std::optional<std::size_t> AnswerBuffer::line_length() {
  // Only the bytes that arrived since the last search can hold the line feed.
  const std::size_t from = searched_;
  const void* found = std::memchr(bytes_.data() + from, '\n', bytes_.size() - from);
  if (found == nullptr) {
    bytes_searched_ += bytes_.size() - from;
    searched_ = bytes_.size();
    return std::nullopt;
  }
  const std::size_t line_feed =
      static_cast<std::size_t>(static_cast<const char*>(found) - bytes_.data());
  bytes_searched_ += line_feed + 1 - from;
  searched_ = line_feed;
  return line_feed + 1;
}

std::string AnswerBuffer::take(std::size_t length) {
  std::string line = bytes_.substr(0, length);
  bytes_.erase(0, length);
  searched_ = searched_ > length ? searched_ - length : 0;
  return line;
}

}  // namespace tovik::shell
