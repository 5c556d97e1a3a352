/*
 * Works on wide texts in fixed buffers that the caller owns, and every function is bounded by a
 * capacity that counts the terminator. join_wide, append_wide and format_decimal refuse a result
 * that does not fit. append_quoted_argument and append_plain instead write through BoundedLine,
 * which drops what is past the limit but still terminates the line, so a command line is built up
 * by calling them one after another on the same buffer.
 */
#include "launcher_text.h"

std::size_t wide_length(const wchar_t* text) {
  std::size_t n = 0;
  while (text[n] != L'\0') ++n;
  return n;
}

bool join_wide(wchar_t* out, std::size_t capacity, std::initializer_list<const wchar_t*> parts) {
  if (capacity == 0) return false;
  std::size_t length = 0;
  for (const wchar_t* part : parts) {
    for (std::size_t i = 0; part[i] != L'\0'; ++i) {
      // Checked before each character so that one slot always stays free for the terminator. With
      // capacity 4 and the parts "ab" and "cd", 'a', 'b' and 'c' are written, then 'd' finds 3 + 1
      // >= 4 and the whole output is emptied.
      if (length + 1 >= capacity) {
        out[0] = L'\0';
        return false;
      }
      out[length++] = part[i];
    }
  }
  out[length] = L'\0';
  return true;
}

bool append_wide(wchar_t* out, std::size_t capacity, const wchar_t* text) {
  std::size_t start = wide_length(out);
  std::size_t extra = wide_length(text);
  if (start + extra + 1 > capacity) return false;
  // Runs up to and including extra, so the terminator of text is copied as well.
  for (std::size_t i = 0; i <= extra; ++i) out[start + i] = text[i];
  return true;
}

namespace {

// Appends one character while it and the terminator still fit; otherwise drops it.
struct BoundedLine {
  wchar_t* line;
  std::size_t capacity;
  std::size_t length;

  // Keeps the index length at capacity - 1 or less, so finish() always has a slot for the
  // terminator.
  void put(wchar_t c) {
    if (length + 1 < capacity) line[length++] = c;
  }
  void put_repeated(wchar_t c, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) put(c);
  }
  void finish() { line[length] = L'\0'; }
};

}  // namespace

void append_quoted_argument(wchar_t* line, std::size_t capacity, const wchar_t* argument) {
  if (capacity == 0) return;
  BoundedLine out{line, capacity, wide_length(line)};
  if (out.length != 0) out.put(L' ');
  out.put(L'"');
  std::size_t i = 0;
  for (;;) {
    std::size_t backslashes = 0;
    while (argument[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (argument[i] == L'\0') {
      // The closing quote follows: every backslash before it must be doubled.
      out.put_repeated(L'\\', backslashes * 2);
      break;
    }
    if (argument[i] == L'"') {
      out.put_repeated(L'\\', backslashes * 2 + 1);
    } else {
      out.put_repeated(L'\\', backslashes);
    }
    out.put(argument[i]);
    ++i;
  }
  out.put(L'"');
  out.finish();
}

void append_plain(wchar_t* line, std::size_t capacity, const wchar_t* text) {
  if (capacity == 0) return;
  BoundedLine out{line, capacity, wide_length(line)};
  for (std::size_t i = 0; text[i] != L'\0'; ++i) out.put(text[i]);
  out.finish();
}

std::size_t strip_trailing_backslashes(wchar_t* path) {
  std::size_t length = wide_length(path);
  while (length > 3 && path[length - 1] == L'\\') path[--length] = L'\0';
  return length;
}

namespace {

wchar_t fold_ascii(wchar_t c) {
  return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
}

}  // namespace

bool same_home_text(const wchar_t* a, const wchar_t* b) {
  std::size_t i = 0;
  for (; a[i] != L'\0' && b[i] != L'\0'; ++i) {
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  }
  // The loop stops at the first terminator of either text, so both texts must end there for them
  // to match. "Ab" and "abc" differ.
  return a[i] == L'\0' && b[i] == L'\0';
}

bool format_decimal(wchar_t* out, std::size_t capacity, unsigned long long value) {
  // Holds every digit of an unsigned long long, which has at most 20. Digits are collected lowest
  // first and then written out reversed.
  wchar_t digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  // Example: 1234 needs 4 digits and a terminator, so a capacity of 5 succeeds and a capacity of 4
  // fails.
  if (count + 1 > capacity) {
    if (capacity != 0) out[0] = L'\0';
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  out[count] = L'\0';
  return true;
}
