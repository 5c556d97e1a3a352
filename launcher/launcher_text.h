// Text helpers of the launcher: fixed buffers, no allocation, no platform calls, so they can
// be tested on their own.
#pragma once

#include <cstddef>
#include <initializer_list>

// Length of a terminated wide text.
std::size_t wide_length(const wchar_t* text);

// Writes the parts one after another into out. Returns false, with out empty, when the
// joined text and its terminator do not fit in capacity characters.
bool join_wide(wchar_t* out, std::size_t capacity, std::initializer_list<const wchar_t*> parts);

// Appends text to the terminated text in out. Returns false, with out unchanged, when the
// result and its terminator do not fit in capacity characters.
bool append_wide(wchar_t* out, std::size_t capacity, const wchar_t* text);

// Appends a blank (unless line is empty) and the argument in double quotes, escaped so that
// CommandLineToArgvW reads it back unchanged. Characters that would not leave room for the
// terminator are dropped; the line is always terminated.
void append_quoted_argument(wchar_t* line, std::size_t capacity, const wchar_t* argument);

// Same as above for a fixed text appended unquoted (bounded the same way).
void append_plain(wchar_t* line, std::size_t capacity, const wchar_t* text);

// Removes trailing backslashes while the path is longer than 3 characters, so that a drive
// root such as "C:\" stays whole. Returns the new length.
std::size_t strip_trailing_backslashes(wchar_t* path);

// Equal length and equal characters once A-Z are folded to a-z; nothing else is folded,
// whatever the locale.
bool same_home_text(const wchar_t* a, const wchar_t* b);

// Unsigned decimal form of value. Returns false, with out empty, when it does not fit.
bool format_decimal(wchar_t* out, std::size_t capacity, unsigned long long value);
