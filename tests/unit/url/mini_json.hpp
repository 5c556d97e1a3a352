/*
 * Parses a JSON text into a tree of JsonValue nodes by recursive descent. read_document starts
 * read_value at offset zero, and read_value dispatches on the first non-space character to the
 * string, array, object, literal or number reader. Each reader moves the shared cursor pos_ past
 * what it consumed and returns false as soon as the input stops fitting, after which read_document
 * drops the partly filled value. The reader keeps only a view of the text, so the text must
 * outlive it.
 */
#pragma once
// A small JSON reader for test data: enough for arrays, objects, strings, numbers and
// literals. Strings come out as UTF-8; an unpaired surrogate escape becomes U+FFFD, as a
// browser does when it hands such a string to the URL parser.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::testing {

// All fields exist for every kind; only the one that matches kind is filled, and the others keep
// their defaults.
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JsonValue> array;
  std::map<std::string, JsonValue> object;

  // Returns null for a missing key, and also for any value that is not an object, since its map is
  // then empty.
  const JsonValue* find(const std::string& key) const {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The whole document, or nothing when it is not well-formed.
  std::optional<JsonValue> read_document() {
    JsonValue v;
    if (!read_value(v)) return std::nullopt;
    skip_space();
    // Anything but white space after the first value, as in "1 2", makes the whole document
    // ill-formed.
    if (pos_ != text_.size()) return std::nullopt;
    return v;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  // substr clamps at the end of the text, so a word that runs past it compares unequal instead of
  // throwing. pos_ moves only on a match.
  bool consume(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool read_value(JsonValue& v) {
    skip_space();
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_];
    if (c == '"') {
      v.kind = JsonValue::Kind::String;
      return read_string(v.string);
    }
    if (c == '[') return read_array(v);
    if (c == '{') return read_object(v);
    if (consume("null")) {
      v.kind = JsonValue::Kind::Null;
      return true;
    }
    if (consume("true")) {
      v.kind = JsonValue::Kind::Bool;
      v.boolean = true;
      return true;
    }
    if (consume("false")) {
      v.kind = JsonValue::Kind::Bool;
      return true;
    }
    // A number is the longest run of sign, digit, dot and exponent characters, handed to stod; for
    // example "-1.5e3" gives -1500.
    std::size_t start = pos_;
    while (pos_ < text_.size() &&
           std::string_view("+-.0123456789eE").find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
    }
    if (start == pos_) return false;
    v.kind = JsonValue::Kind::Number;
    v.number = std::stod(std::string(text_.substr(start, pos_ - start)));
    return true;
  }

  // Entered with pos_ on the '['. Each element is appended before it is read, so a failed read
  // leaves a default element, but the document is discarded then anyway.
  bool read_array(JsonValue& v) {
    v.kind = JsonValue::Kind::Array;
    ++pos_;
    skip_space();
    if (consume("]")) return true;
    while (true) {
      v.array.emplace_back();
      if (!read_value(v.array.back())) return false;
      skip_space();
      if (consume("]")) return true;
      if (!consume(",")) return false;
    }
  }

  bool read_object(JsonValue& v) {
    v.kind = JsonValue::Kind::Object;
    ++pos_;
    skip_space();
    if (consume("}")) return true;
    while (true) {
      skip_space();
      std::string key;
      // Keys must be quoted strings. A repeated key reads into the entry that is already there.
      if (pos_ >= text_.size() || text_[pos_] != '"' || !read_string(key)) return false;
      skip_space();
      if (!consume(":")) return false;
      if (!read_value(v.object[key])) return false;
      skip_space();
      if (consume("}")) return true;
      if (!consume(",")) return false;
    }
  }

  // Reads exactly four hex digits of either case into one code unit; for example "00e9" gives
  // 0xE9. Fewer than four characters left, or a non-hex character, fails.
  std::optional<unsigned> read_hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  }

  // Picks the byte count from the range of cp. cp here is at most 0x10FFFF, the largest value
  // read_string can produce; for example 0xE9 becomes C3 A9.
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool read_string(std::string& out) {
    ++pos_;  // the opening quote
    while (pos_ < text_.size()) {
      // Raw bytes other than the quote and the backslash, control characters included, are copied
      // unchanged.
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return false;
      char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto unit = read_hex4();
          if (!unit) return false;
          unsigned cp = *unit;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate counts only when a low one follows.
            std::size_t save = pos_;
            std::optional<unsigned> low;
            if (consume("\\u")) low = read_hex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              // Rewinds so that a following escape which is not a low surrogate is read again as a
              // character of its own.
              pos_ = save;
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A low surrogate with no high one before it also becomes U+FFFD.
            cp = 0xFFFD;
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace tovik::testing
