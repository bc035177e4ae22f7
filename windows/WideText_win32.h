#pragma once
// Texts between the bytes of a code page and UTF-16, converted at the Win32
// calls that take or give wide texts. Inline, so that settings/ and every
// program use it without a library.
#include <windows.h>

#include <string>
#include <string_view>

// Western European, as the demo player shows the links' texts whatever the
// PC's ANSI code page.
inline constexpr UINT kWindows1252 = 1252;

inline std::wstring WideOf(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
  return wide;
}

inline std::string NarrowOf(std::wstring_view wide, UINT codePage) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}
