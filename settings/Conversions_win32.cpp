#include "settings/Conversions.h"

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "windows/WideText_win32.h"

// The variant conversions take a wide text, which mingw declares writable:
// each gets a string of its own.
std::optional<std::int32_t> LocaleTextToLong(std::string_view text) {
  std::wstring wide = WideOf(text, CP_ACP);
  LONG value = 0;
  if (VarI4FromStr(wide.data(), LOCALE_USER_DEFAULT, 0, &value) != S_OK) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

bool DebugModeFromText(std::string_view text) {
  std::wstring wide = WideOf(text, CP_ACP);
  double value = 0;
  const HRESULT result = VarR8FromStr(wide.data(), LOCALE_USER_DEFAULT, 0, &value);
  // Too large even for a double is still a number, and not zero.
  return result == DISP_E_OVERFLOW || (result == S_OK && value != 0.0);
}
