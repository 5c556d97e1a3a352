// UTF-16 <-> UTF-8 for the launcher's test programs (the tests and the runtime stub).
#pragma once

#include <windows.h>

#include <string>

inline std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call, with no buffer, only returns the UTF-8 byte count; the second fills a string
  // of exactly that size. The length is given, so no terminating null is counted or written.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

inline std::wstring widen(const std::string& text) {
  // Empty text returns at once, since a conversion of zero characters reports failure.
  if (text.empty()) return {};
  // Same two passes as narrow: size first, then conversion into a buffer of that many UTF-16
  // units.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}
