#include "settings/Conversions.h"

#include <windows.h>
#include <oleauto.h>

#include <string>

namespace {
// The variant conversions take a wide text, and mingw declares it writable.
std::wstring WideOf(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  std::wstring buffer(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, buffer.data(), wide);
  return buffer;
}
}  // namespace

std::optional<std::int32_t> LocaleTextToLong(std::string_view text) {
  std::wstring wide = WideOf(text);
  LONG value = 0;
  if (VarI4FromStr(wide.data(), LOCALE_USER_DEFAULT, 0, &value) != S_OK) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

bool DebugModeFromText(std::string_view text) {
  std::wstring wide = WideOf(text);
  double value = 0;
  const HRESULT result = VarR8FromStr(wide.data(), LOCALE_USER_DEFAULT, 0, &value);
  // Too large even for a double is still a number, and not zero.
  return result == DISP_E_OVERFLOW || (result == S_OK && value != 0.0);
}
