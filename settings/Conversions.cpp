#include "settings/Conversions.h"

std::int32_t PortFromText(std::string_view text) {
  return LocaleTextToLong(text).value_or(kDefaultPort);
}

bool DebugModeFromText(std::string_view text) { return LocaleTextToLong(text).value_or(0) != 0; }

std::int32_t AppCommHwndFromText(std::string_view text) {
  // Placeholder: digits at the start only.
  std::int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}
