// The line channel to the core over the shell's standard input and output.

#include "shell/core_channel.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <span>

#include "tovik/text.hpp"

namespace tovik::shell {

std::optional<std::size_t> find_line_feed(std::string_view bytes) {
  const void* found = std::memchr(bytes.data(), '\n', bytes.size());
  if (found == nullptr) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
}

bool CoreStreams::input_is_console() const {
  return streams_.input_is_console && streams_.input_is_console();
}

// The length of the answer (line feed included, or all that is left at the end), or
// nullopt on a read error.
std::optional<std::size_t> CoreStreams::fill_line() {
  std::array<char, 4096> piece;
  while (true) {
    if (auto length = answers_.line_length()) return length;
    if (ended_) return answers_.size();
    const Result<std::size_t> n = streams_.input.read_some(piece);
    if (!n) return std::nullopt;
    if (n.value() == 0) {
      ended_ = true;
    } else {
      answers_.append(std::string_view(piece.data(), n.value()));
    }
  }
}

Result<std::string> CoreStreams::exchange_line(std::string_view word) {
  const Failure failure(kCoreLinkFailure);
  if (input_is_console()) return failure;

  std::string request(word);
  request += '\n';
  // The stream is unbuffered: once every byte is written there is nothing to flush.
  if (!streams_.output.write_all(request)) return failure;

  const std::optional<std::size_t> length = fill_line();
  if (!length) return failure;
  if (*length == 0) return failure;  // the stream ended before this answer began

  std::string answer = answers_.take(*length);
  if (!text::is_valid_utf8(answer)) return failure;
  return answer;
}

std::optional<std::size_t> AnswerBuffer::line_length() {
  // Only the bytes that arrived since the last search can hold the line feed.
  const std::size_t from = searched_;
  const std::optional<std::size_t> found = search_(std::string_view(bytes_).substr(from));
  if (!found) {
    searched_ = bytes_.size();
    return std::nullopt;
  }
  const std::size_t line_feed = from + *found;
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
