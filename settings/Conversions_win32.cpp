#include "settings/Conversions.h"

#include <windows.h>
#include <oleauto.h>

#include <string>

std::optional<std::int32_t> LocaleTextToLong(std::string_view text) {
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring buffer(static_cast<std::size_t>(wide) + 1, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), buffer.data(), wide);
  LONG value = 0;
  if (FAILED(VarI4FromStr(buffer.data(), LOCALE_USER_DEFAULT, 0, &value))) return std::nullopt;
  return value;
}
