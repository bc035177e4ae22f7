#include "settings/PortText.h"

#include <cstddef>

bool IsValidPortText(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::string_view digits = text.substr(first, text.find_last_not_of(' ') + 1 - first);
  long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > 65535) return false;  // also stops long runs of digits early
  }
  return value >= 1;
}
