// The basic URL parser, without state override: a state machine over the input's bytes.
// https://url.spec.whatwg.org/#concept-basic-url-parser

#include <charconv>
#include <cstddef>
#include <utility>

#include "ascii.hpp"
#include "host.hpp"
#include "percent_encoding.hpp"
#include "tovik/url.hpp"

namespace tovik::url {
namespace {

using detail::ascii_lower;
using detail::EncodeSet;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// https://url.spec.whatwg.org/#special-scheme: the schemes with a default port, and "file".
bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || default_port(scheme).has_value();
}

// https://url.spec.whatwg.org/#windows-drive-letter: an ASCII letter and ":" or "|".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter: the ":" form only.
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter: a drive letter that is
// the whole text or is followed by "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_lower(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (ascii_lower(s[i]) != lower[i]) return false;
  }
  return true;
}

// https://url.spec.whatwg.org/#single-dot-path-segment: "." or "%2e", any case.
bool is_single_dot(std::string_view s) {
  return s == "." || equals_lower(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment: ".." with either dot written "%2e".
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_lower(s, ".%2e") || equals_lower(s, "%2e.") ||
         equals_lower(s, "%2e%2e");
}

// https://url.spec.whatwg.org/#shorten-a-urls-path: drop the last segment, except that a
// file URL keeps a path that is only a drive letter.
void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// Drops leading and trailing C0 controls and spaces, then every tab and newline.
std::string preprocess(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

constexpr int kEof = -1;

// Each state reads c, the byte at the pointer (kEof past the end), and may change the state
// or move the pointer. A state returns false when the input is not a URL.
class Parser {
 public:
  Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  std::optional<Url> run() {
    // The pointer may step back to just before the start ("start over"), so it is signed.
    for (pointer_ = 0;; ++pointer_) {
      if (!step(at(pointer_))) return std::nullopt;
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
    }
    return std::move(url_);
  }

 private:
  bool step(int c) {
    switch (state_) {
      case State::SchemeStart:
        return scheme_start_state(c);
      case State::Scheme:
        return scheme_state(c);
      case State::NoScheme:
        return no_scheme_state(c);
      case State::SpecialRelativeOrAuthority:
        return special_relative_or_authority_state(c);
      case State::PathOrAuthority:
        return path_or_authority_state(c);
      case State::Relative:
        return relative_state(c);
      case State::RelativeSlash:
        return relative_slash_state(c);
      case State::SpecialAuthoritySlashes:
        return special_authority_slashes_state(c);
      case State::SpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes_state(c);
      case State::Authority:
        return authority_state(c);
      case State::Host:
        return host_state(c);
      case State::Port:
        return port_state(c);
      case State::File:
        return file_state(c);
      case State::FileSlash:
        return file_slash_state(c);
      case State::FileHost:
        return file_host_state(c);
      case State::PathStart:
        return path_start_state(c);
      case State::Path:
        return path_state(c);
      case State::OpaquePath:
        return opaque_path_state(c);
      case State::Query:
        return query_state(c);
      case State::Fragment:
        return fragment_state(c);
    }
    return false;
  }

  // --- Scheme -------------------------------------------------------------------------

  // https://url.spec.whatwg.org/#scheme-start-state
  // An ASCII letter starts the scheme; anything else means there is none.
  bool scheme_start_state(int c) {
    if (c != kEof && is_ascii_alpha(static_cast<unsigned char>(c))) {
      buffer_ += ascii_lower(static_cast<char>(c));
      state_ = State::Scheme;
    } else {
      reconsume_in(State::NoScheme);
    }
    return true;
  }

  // https://url.spec.whatwg.org/#scheme-state
  // Letters, digits, "+", "-" and "." collect the scheme in lower case. At ":" the scheme is
  // set and the kind of URL picks the next state: file, a special scheme relative to a base
  // of the same scheme, another special scheme, a path that starts with "/", or an opaque
  // path. Any other byte: there was no scheme after all, so start over.
  bool scheme_state(int c) {
    if (c != kEof &&
        (is_ascii_alpha(static_cast<unsigned char>(c)) ||
         is_ascii_digit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) {
      buffer_ += ascii_lower(static_cast<char>(c));
    } else if (c == ':') {
      url_.scheme = std::move(buffer_);
      buffer_.clear();
      if (url_.scheme == "file") {
        state_ = State::File;
      } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
        state_ = State::SpecialRelativeOrAuthority;
      } else if (special()) {
        state_ = State::SpecialAuthoritySlashes;
      } else if (remaining().starts_with("/")) {
        state_ = State::PathOrAuthority;
        ++pointer_;
      } else {
        url_.opaque_path = true;
        url_.path.assign(1, std::string());
        state_ = State::OpaquePath;
      }
    } else {
      buffer_.clear();
      state_ = State::NoScheme;
      pointer_ = -1;
    }
    return true;
  }

  // https://url.spec.whatwg.org/#no-scheme-state
  // Without a scheme the input must be relative to a base. A base with an opaque path only
  // takes a fragment ("#..."); otherwise continue as relative, or as file for a file base.
  bool no_scheme_state(int c) {
    if (base_ == nullptr || (base_->opaque_path && c != '#')) return false;
    if (base_->opaque_path) {
      url_.scheme = base_->scheme;
      url_.opaque_path = true;
      url_.path = base_->path;
      url_.query = base_->query;
      start_fragment();
    } else {
      reconsume_in(base_->scheme != "file" ? State::Relative : State::File);
    }
    return true;
  }

  // --- Relative references and the slashes before an authority -------------------------

  // https://url.spec.whatwg.org/#special-relative-or-authority-state
  // "//" starts an authority; anything else is relative to the base.
  bool special_relative_or_authority_state(int c) {
    if (c == '/' && remaining().starts_with("/")) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      reconsume_in(State::Relative);
    }
    return true;
  }

  // https://url.spec.whatwg.org/#path-or-authority-state
  // After "scheme:/", a second "/" starts an authority; anything else is the path.
  bool path_or_authority_state(int c) {
    if (c == '/') {
      state_ = State::Authority;
    } else {
      reconsume_in(State::Path);
    }
    return true;
  }

  // https://url.spec.whatwg.org/#relative-state
  // Takes the base's scheme. A slash (or, for special URLs, a backslash) leads to the
  // relative slash state. Otherwise the authority, path and query come from the base: "?"
  // replaces the query, "#" adds a fragment, and anything else replaces the last segment.
  bool relative_state(int c) {
    url_.scheme = base_->scheme;
    if (c == '/' || special_backslash(c)) {
      state_ = State::RelativeSlash;
      return true;
    }
    copy_authority_from_base();
    url_.path = base_->path;
    url_.query = base_->query;
    if (ends_at_query_or_fragment(c)) return true;
    url_.query.reset();
    shorten_path(url_);
    reconsume_in(State::Path);
    return true;
  }

  // https://url.spec.whatwg.org/#relative-slash-state
  // A second slash starts an authority (special URLs take "\" too and skip any further
  // slashes). Otherwise the base's authority stays and an absolute path follows.
  bool relative_slash_state(int c) {
    if (special() && (c == '/' || c == '\\')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = State::Authority;
    } else {
      copy_authority_from_base();
      reconsume_in(State::Path);
    }
    return true;
  }

  // https://url.spec.whatwg.org/#special-authority-slashes-state
  // Expects "//"; when they are missing, goes on as if they were there.
  bool special_authority_slashes_state(int c) {
    if (c == '/' && remaining().starts_with("/")) {
      ++pointer_;
    } else {
      --pointer_;
    }
    state_ = State::SpecialAuthorityIgnoreSlashes;
    return true;
  }

  // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
  // Skips any number of "/" and "\"; the first other byte starts the authority.
  bool special_authority_ignore_slashes_state(int c) {
    if (c != '/' && c != '\\') {
      reconsume_in(State::Authority);
    }
    return true;
  }

  // --- Authority: userinfo, host and port ----------------------------------------------

  // https://url.spec.whatwg.org/#authority-state
  // Collects bytes until the authority ends. Each "@" turns what came before it into
  // userinfo (a later "@" is kept as "%40"): before the first ":" the username, after it
  // the password, both percent-encoded. At the end, the pointer goes back to the start of
  // what follows the last "@" and the host state reads it again.
  bool authority_state(int c) {
    if (c == '@') {
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char b : buffer_) {
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        detail::append_encoded(password_token_seen_ ? url_.password : url_.username,
                               static_cast<unsigned char>(b), EncodeSet::Userinfo);
      }
      buffer_.clear();
    } else if (ends_authority(c)) {
      // Credentials with no host after them ("http://user@/") are not a URL.
      if (at_sign_seen_ && buffer_.empty()) return false;
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
    } else {
      buffer_ += static_cast<char>(c);
    }
    return true;
  }

  // https://url.spec.whatwg.org/#host-state
  // Collects the host. A ":" outside "[...]" ends it and starts the port; the end of the
  // authority ends it too. Special URLs need a non-empty host. The host parser decides
  // what kind of host the text is, or fails.
  bool host_state(int c) {
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return false;
      if (!set_host(buffer_)) return false;
      buffer_.clear();
      state_ = State::Port;
    } else if (ends_authority(c)) {
      --pointer_;
      if (special() && buffer_.empty()) return false;
      if (!set_host(buffer_)) return false;
      buffer_.clear();
      state_ = State::PathStart;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c);
    }
    return true;
  }

  // https://url.spec.whatwg.org/#port-state
  // Collects digits until the authority ends; anything else fails. The port must fit in
  // 16 bits and is dropped when it is the scheme's default.
  bool port_state(int c) {
    if (c != kEof && is_ascii_digit(static_cast<unsigned char>(c))) {
      buffer_ += static_cast<char>(c);
      return true;
    }
    if (!ends_authority(c)) return false;
    if (!buffer_.empty()) {
      // Leading zeros are allowed, so skip them before the range check.
      std::size_t first = buffer_.find_first_not_of('0');
      std::string_view digits =
          first == std::string::npos ? "0" : std::string_view(buffer_).substr(first);
      if (digits.size() > 5) return false;
      unsigned value = 0;
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (value > 65535) return false;
      auto port = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme) == port) {
        url_.port.reset();
      } else {
        url_.port = port;
      }
      buffer_.clear();
    }
    reconsume_in(State::PathStart);
    return true;
  }

  // --- File URLs -----------------------------------------------------------------------

  // https://url.spec.whatwg.org/#file-state
  // The host starts empty. A slash or backslash leads to the file slash state. Otherwise,
  // with a file base, its host, path and query carry over as in the relative state, except
  // that a path starting with a drive letter replaces the base's path whole.
  bool file_state(int c) {
    url_.scheme = "file";
    set_empty_host();
    if (c == '/' || c == '\\') {
      state_ = State::FileSlash;
      return true;
    }
    if (base_ == nullptr || base_->scheme != "file") {
      reconsume_in(State::Path);
      return true;
    }
    copy_host_from_base();
    url_.path = base_->path;
    url_.query = base_->query;
    if (ends_at_query_or_fragment(c)) return true;
    url_.query.reset();
    if (!starts_with_windows_drive_letter(from_pointer())) {
      shorten_path(url_);
    } else {
      url_.path.clear();
    }
    reconsume_in(State::Path);
    return true;
  }

  // https://url.spec.whatwg.org/#file-slash-state
  // A second slash or backslash starts a host. Otherwise the path is absolute: with a file
  // base it keeps the base's host, and the base's drive letter unless the path brings one.
  bool file_slash_state(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::FileHost;
      return true;
    }
    if (base_ != nullptr && base_->scheme == "file") {
      copy_host_from_base();
      if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
          is_normalized_windows_drive_letter(base_->path[0])) {
        url_.path.push_back(base_->path[0]);
      }
    }
    reconsume_in(State::Path);
    return true;
  }

  // https://url.spec.whatwg.org/#file-host-state
  // Collects the host up to "/", "\", "?", "#" or the end. A drive letter there is not a
  // host but the path's first segment; "localhost" means the empty host.
  bool file_host_state(int c) {
    if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
      buffer_ += static_cast<char>(c);
      return true;
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/x": the buffer is left for the path state to take as its first segment.
      state_ = State::Path;
    } else if (buffer_.empty()) {
      set_empty_host();
      state_ = State::PathStart;
    } else {
      if (!set_host(buffer_)) return false;
      if (url_.host == "localhost") set_empty_host();
      buffer_.clear();
      state_ = State::PathStart;
    }
    return true;
  }

  // --- Path, query and fragment --------------------------------------------------------

  // https://url.spec.whatwg.org/#path-start-state
  // Special URLs always have a path: one leading "/" or "\" is skipped. Other URLs may go
  // straight to a query or fragment, or to a path (skipping one leading "/").
  bool path_start_state(int c) {
    if (special()) {
      state_ = State::Path;
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      state_ = State::Path;
      if (c != '/') --pointer_;
    }
    return true;
  }

  // https://url.spec.whatwg.org/#path-state
  // Collects one segment, percent-encoded, until "/" (or "\" for special URLs), "?", "#"
  // or the end. Then: ".." removes the last segment, "." is dropped, and anything else is
  // appended (a file URL's leading drive letter is written with ":"). A "." or ".." at the
  // end of the path leaves an empty last segment, so the path ends in "/".
  bool path_state(int c) {
    if (c != kEof && c != '/' && !special_backslash(c) && c != '?' && c != '#') {
      detail::append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
      return true;
    }
    const bool slash = c == '/' || special_backslash(c);
    if (is_double_dot(buffer_)) {
      shorten_path(url_);
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot(buffer_) && !slash) {
      url_.path.emplace_back();
    } else if (!is_single_dot(buffer_)) {
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path.push_back(buffer_);
    }
    buffer_.clear();
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    }
    return true;
  }

  // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state (the opaque path state)
  // The path is kept as one string, with only C0 controls and non-ASCII percent-encoded,
  // until "?" or "#".
  bool opaque_path_state(int c) {
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c == ' ') {
      // A space right before the query or fragment would be lost if the URL were later
      // stripped of them, so it is escaped there.
      std::string_view rest = remaining();
      url_.path[0] += (rest.starts_with("?") || rest.starts_with("#")) ? "%20" : " ";
    } else if (c != kEof) {
      detail::append_encoded(url_.path[0], static_cast<unsigned char>(c), EncodeSet::C0Control);
    }
    return true;
  }

  // https://url.spec.whatwg.org/#query-state
  // Collects the query until "#" or the end, then percent-encodes it whole (special URLs
  // also encode "'").
  bool query_state(int c) {
    if (c != '#' && c != kEof) {
      buffer_ += static_cast<char>(c);
      return true;
    }
    url_.query->append(
        detail::percent_encode(buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query));
    buffer_.clear();
    if (c == '#') start_fragment();
    return true;
  }

  // https://url.spec.whatwg.org/#fragment-state
  // Everything to the end, percent-encoded.
  bool fragment_state(int c) {
    if (c != kEof) {
      detail::append_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
    }
    return true;
  }

  // --- Helpers -------------------------------------------------------------------------

  int at(std::ptrdiff_t i) const {
    if (i < 0 || i >= static_cast<std::ptrdiff_t>(input_.size())) return kEof;
    return static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]);
  }
  // What follows the byte at the pointer.
  std::string_view remaining() const {
    auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  // The input from the byte at the pointer on.
  std::string_view from_pointer() const {
    auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? std::string_view(input_).substr(here) : std::string_view();
  }
  bool special() const { return is_special_scheme(url_.scheme); }
  // Special URLs read "\" as "/".
  bool special_backslash(int c) const { return c == '\\' && special(); }
  bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || special_backslash(c);
  }
  // "Decrease pointer by 1": the next step reads the same byte again, in the new state.
  void reconsume_in(State next) {
    state_ = next;
    --pointer_;
  }
  // For a URL that takes the base's path and query: "?" starts a new query, "#" a fragment,
  // and at the end the URL is complete. False for any other byte: the path goes on.
  bool ends_at_query_or_fragment(int c) {
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    }
    return c == '?' || c == '#' || c == kEof;
  }
  void start_query() {
    url_.query.emplace();
    state_ = State::Query;
  }
  void start_fragment() {
    url_.fragment.emplace();
    state_ = State::Fragment;
  }
  void copy_host_from_base() {
    url_.host_kind = base_->host_kind;
    url_.host = base_->host;
  }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    copy_host_from_base();
    url_.port = base_->port;
  }
  bool set_host(std::string_view text) {
    auto host = detail::parse_host(text, !special());
    if (!host) return false;
    url_.host_kind = host->kind;
    url_.host = std::move(host->text);
    return true;
  }
  void set_empty_host() {
    url_.host_kind = HostKind::Empty;
    url_.host.clear();
  }

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  std::string buffer_;
  std::ptrdiff_t pointer_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace

bool Url::is_special() const {
  return is_special_scheme(scheme);
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  return Parser(preprocess(input), base).run();
}

std::optional<Url> parse(std::string_view input, std::string_view base) {
  auto parsed_base = parse(base);
  if (!parsed_base) return std::nullopt;
  return parse(input, &*parsed_base);
}

}  // namespace tovik::url
