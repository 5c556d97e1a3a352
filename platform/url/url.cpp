// The basic URL parser (without state override) and the URL serialiser.

#include <array>
#include <charconv>

#include "url_internal.hpp"

namespace tovik::url {
namespace detail {

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  // Every set holds bytes below 0x20 and above 0x7E, so encode starts true for those and only
  // printable ASCII goes through the switch.
  bool encode = c < 0x20 || c > 0x7E;
  if (!encode && set != EncodeSet::C0Control) {
    switch (set) {
      case EncodeSet::Fragment:
        encode = c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        break;
      case EncodeSet::Query:
      case EncodeSet::SpecialQuery:
      case EncodeSet::Path:
      case EncodeSet::Userinfo:
        // The four query-based sets share this base and each later check widens it, so Userinfo
        // gets Query, the Path additions and its own bytes.
        encode = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        if (set == EncodeSet::SpecialQuery) encode = encode || c == '\'';
        if (set == EncodeSet::Path || set == EncodeSet::Userinfo) {
          encode = encode || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
        }
        if (set == EncodeSet::Userinfo) {
          encode = encode || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
        }
        break;
      case EncodeSet::C0Control:
        break;
    }
  }
  if (!encode) {
    out += static_cast<char>(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  // High nibble, then low nibble, in upper case: byte 0x7F becomes "%7F".
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it, as in "%g1" or a trailing "%4", is kept as it is.
    if (text[i] == '%' && i + 2 < text.size() &&
        is_ascii_hex(static_cast<unsigned char>(text[i + 1])) &&
        is_ascii_hex(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(text[i + 2])));
      // Skip the two digits; ++i then moves past them, so "%2541" decodes to "%41", not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace detail

namespace {

using detail::ascii_lower;
using detail::EncodeSet;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

// It also decides special schemes and drops a port equal to the default.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  // file has no default port but is still special.
  return scheme == "file" || default_port(scheme).has_value();
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Only s is lower-cased, so the second argument must already be lower case.
bool equals_lower(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (ascii_lower(s[i]) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) {
  return s == "." || equals_lower(s, "%2e");
}

// Either dot may be written as %2e in any case, e.g. "%2E." or ".%2e".
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_lower(s, ".%2e") || equals_lower(s, "%2e.") ||
         equals_lower(s, "%2e%2e");
}

void shorten_path(Url& url) {
  // A file URL whose only segment is a drive letter like "C:" keeps it, so ".." cannot climb above
  // the drive.
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// Drops leading and trailing C0 controls and spaces, and every tab and newline.
std::string preprocess(std::string_view input) {
  // Every byte up to 0x20, space included, is trimmed from each end before tabs and newlines
  // inside are removed.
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

// Runs the state machine over the preprocessed input one byte at a time. Each state reads the byte
// at pointer_. A state that steps pointer_ back by one has that byte read again by the next state.
// url_ and buffer_ hold the result so far. run moves url_ out, so a Parser serves one parse.
class Parser {
 public:
  Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  std::optional<Url> run() {
    // The pointer may step back to just before the start ("start over"), so it is signed.
    for (pointer_ = 0;; ++pointer_) {
      int c = at(pointer_);
      if (!step(c)) return std::nullopt;
      // The loop ends only after the end-of-input step. A state that moves the pointer back at the
      // end, such as Host, makes the loop hand kEof to the next state as well.
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
    }
    return std::move(url_);
  }

 private:
  int at(std::ptrdiff_t i) const {
    // Positions before the start or at the end read as kEof.
    if (i < 0 || i >= static_cast<std::ptrdiff_t>(input_.size())) return kEof;
    return static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]);
  }
  std::string_view remaining() const {
    // The text after the current byte, used to look ahead without moving the pointer.
    auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  std::string_view from_pointer() const {
    auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? std::string_view(input_).substr(here) : std::string_view();
  }
  bool special() const { return is_special_scheme(url_.scheme); }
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
    // On failure url_ is left unchanged, and the false makes the whole parse fail.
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

  // One step of the state machine for code point (byte) c. False means failure.
  bool step(int c) {
    // A backslash acts like "/" only in special schemes; elsewhere it is ordinary text.
    const bool special_backslash = c == '\\' && special();
    switch (state_) {
      case State::SchemeStart:
        if (c != kEof && is_ascii_alpha(static_cast<unsigned char>(c))) {
          buffer_ += ascii_lower(static_cast<char>(c));
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          // The loop will increment, so the same byte is read again in NoScheme.
          --pointer_;
        }
        return true;

      case State::Scheme:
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
            // Anything else, e.g. "mailto:x", starts an opaque path held as a single segment.
            url_.opaque_path = true;
            url_.path.assign(1, std::string());
            state_ = State::OpaquePath;
          }
        } else {
          buffer_.clear();
          state_ = State::NoScheme;
          // This is not a scheme after all: with the loop's increment, -1 restarts from the first
          // byte in NoScheme.
          pointer_ = -1;
        }
        return true;

      case State::NoScheme:
        // Without a base there is nothing to resolve against, and a base with an opaque path only
        // accepts a bare fragment such as "#x".
        if (base_ == nullptr || (base_->opaque_path && c != '#')) return false;
        if (base_->opaque_path) {
          url_.scheme = base_->scheme;
          url_.opaque_path = true;
          url_.path = base_->path;
          url_.query = base_->query;
          url_.fragment.emplace();
          state_ = State::Fragment;
        } else {
          // A file base sends relative input through the file states.
          state_ = base_->scheme != "file" ? State::Relative : State::File;
          --pointer_;
        }
        return true;

      case State::SpecialRelativeOrAuthority:
        // Two slashes start a new authority; anything else is relative to the base.
        if (c == '/' && remaining().starts_with("/")) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::Relative;
          --pointer_;
        }
        return true;

      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --pointer_;
        }
        return true;

      case State::Relative:
        url_.scheme = base_->scheme;
        if (c == '/' || (c == '\\' && special())) {
          state_ = State::RelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query.emplace();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state_ = State::Path;
            --pointer_;
          }
        }
        return true;

      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          // A single "/" followed by a non-slash is an absolute path on the base's host, so the
          // authority is copied but the path is not.
          copy_authority_from_base();
          state_ = State::Path;
          --pointer_;
        }
        return true;

      case State::SpecialAuthoritySlashes:
        // With "//" present the second slash is skipped; otherwise the byte is read again while
        // ignoring slashes.
        if (c == '/' && remaining().starts_with("/")) {
          ++pointer_;
        } else {
          --pointer_;
        }
        state_ = State::SpecialAuthorityIgnoreSlashes;
        return true;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --pointer_;
        }
        return true;

      case State::Authority:
        if (c == '@') {
          // A second "@" means the earlier one was userinfo text. For "a@b@h" the first gives
          // username "a", and then buffer "%40b" extends it to "a%40b". "%" is not in the userinfo
          // set, so it passes unencoded.
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char b : buffer_) {
            // Only the first ":" splits username from password; later ones go into the password as
            // %3A.
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            detail::append_encoded(password_token_seen_ ? url_.password : url_.username,
                                   static_cast<unsigned char>(b), EncodeSet::Userinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash) {
          if (at_sign_seen_ && buffer_.empty()) return false;
          // Rewind to the start of the buffered text so Host reads it again, with pointer_ on its
          // first byte after the increment. With no "@" seen, the whole authority is read again as
          // host.
          pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::Host:
        // Colons between brackets are part of the bracketed host, not the port separator.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;
          if (!set_host(buffer_)) return false;
          buffer_.clear();
          state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash) {
          --pointer_;
          // Special schemes need a non-empty host; other schemes may have an empty one.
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

      case State::Port:
        if (c != kEof && is_ascii_digit(static_cast<unsigned char>(c))) {
          buffer_ += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash) {
          if (!buffer_.empty()) {
            // Leading zeros are allowed, so skip them before the range check.
            std::size_t first = buffer_.find_first_not_of('0');
            std::string_view digits =
                first == std::string::npos ? "0" : std::string_view(buffer_).substr(first);
            // More than five significant digits always exceeds 65535, and five or fewer cannot
            // overflow unsigned in from_chars.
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
          state_ = State::PathStart;
          --pointer_;
        } else {
          // Any other byte, such as a letter, makes the port invalid.
          return false;
        }
        return true;

      case State::File:
        url_.scheme = "file";
        set_empty_host();
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme == "file") {
          copy_host_from_base();
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query.emplace();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            // A drive letter at the start of the input, e.g. "C:/x", replaces the base path
            // instead of resolving against it.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state_ = State::Path;
            --pointer_;
          }
        } else {
          state_ = State::Path;
          --pointer_;
        }
        return true;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme == "file") {
            copy_host_from_base();
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state_ = State::Path;
          --pointer_;
        }
        return true;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (is_windows_drive_letter(buffer_)) {
            // "file://C:/x" is a drive letter, not a host; the buffer starts the path.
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
        } else {
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          // For special schemes a leading slash or backslash is consumed here, and any other byte
          // is read again as the first path byte.
          if (c != '/' && c != '\\') --pointer_;
        } else if (c == '?') {
          url_.query.emplace();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --pointer_;
        }
        return true;

      case State::Path:
        if (c == kEof || c == '/' || special_backslash || c == '?' || c == '#') {
          const bool slash = c == '/' || special_backslash;
          if (is_double_dot(buffer_)) {
            shorten_path(url_);
            // A ".." at the end keeps a trailing slash: "/a/b/.." gives path ["a", ""], which
            // serialises as "/a/".
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot(buffer_) && !slash) {
            // A "." at the end does the same, so "/a/." becomes "/a/", while a "." before a slash
            // is simply dropped.
            url_.path.emplace_back();
          } else if (!is_single_dot(buffer_)) {
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
              // A first segment "C|" in a file URL is normalised to "C:".
              buffer_[1] = ':';
            }
            url_.path.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query.emplace();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state_ = State::Fragment;
          }
        } else {
          detail::append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        return true;

      case State::OpaquePath:
        if (c == '?') {
          url_.query.emplace();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state_ = State::Fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment would be lost if the URL were
          // later stripped of them, so it is escaped there.
          std::string_view rest = remaining();
          url_.path[0] += (rest.starts_with("?") || rest.starts_with("#")) ? "%20" : " ";
        } else if (c != kEof) {
          // Opaque paths only encode control bytes and non-ASCII bytes.
          detail::append_encoded(url_.path[0], static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        return true;

      case State::Query:
        if (c == '#' || c == kEof) {
          // The query is kept raw and encoded in one go at its end; special schemes also encode
          // "'".
          url_.query->append(detail::percent_encode(
              buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query));
          buffer_.clear();
          if (c == '#') {
            url_.fragment.emplace();
            state_ = State::Fragment;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::Fragment:
        if (c != kEof) {
          detail::append_encoded(*url_.fragment, static_cast<unsigned char>(c),
                                 EncodeSet::Fragment);
        }
        return true;
    }
    // Not reached for any listed state.
    return false;
  }

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  std::string buffer_;
  std::ptrdiff_t pointer_ = 0;
  // Set at the first "@" of the authority, so any later "@" becomes part of the userinfo.
  bool at_sign_seen_ = false;
  // Tracks whether Host is between "[" and "]".
  bool inside_brackets_ = false;
  // Set once the userinfo ":" is seen, so later bytes go to the password.
  bool password_token_seen_ = false;
};

}  // namespace

bool Url::is_special() const {
  return is_special_scheme(scheme);
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::hostname() const {
  return host;
}

std::string Url::port_text() const {
  return port ? std::to_string(*port) : std::string();
}

std::string Url::pathname() const {
  if (opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (has_host()) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without it, "//" at the start of the path would read back as an authority.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  return Parser(preprocess(input), base).run();
}

std::optional<Url> parse(std::string_view input, std::string_view base) {
  // The base text is parsed first by the one-argument form, and if that fails so does the whole
  // parse. parsed_base lives until the inner parse that points at it returns.
  auto parsed_base = parse(base);
  if (!parsed_base) return std::nullopt;
  return parse(input, &*parsed_base);
}

}  // namespace tovik::url
