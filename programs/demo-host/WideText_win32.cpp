#include "programs/demo-host/WideText_win32.h"

#include <windows.h>

namespace {
constexpr UINT kWindows1252 = 1252;
}

std::wstring FromWindows1252(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int length = MultiByteToWideChar(kWindows1252, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(kWindows1252, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
  return text;
}

std::string ToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                      nullptr);
  return bytes;
}
