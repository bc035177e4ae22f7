#include "link/Funktionen.h"

std::string GetField(std::string_view text, int index, std::string_view delimiter) {
  if (delimiter.empty() || text.find(delimiter) == std::string_view::npos) return {};
  std::size_t start = 0;
  for (int field = 1;; ++field) {
    const std::size_t end = text.find(delimiter, start);
    if (field == index) return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return {};
    start = end + delimiter.size();
  }
}

std::string LongToBin(std::int32_t value, std::uint8_t width) {
  std::string digits;
  std::uint32_t rest = static_cast<std::uint32_t>(value);
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (rest % 2)));
    rest /= 2;
  } while (rest != 0);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::int32_t BinToLong(std::string_view text) {
  std::uint32_t sum = 0;
  std::uint32_t power = 1;
  for (auto it = text.rbegin(); it != text.rend(); ++it, power <<= 1)
    if (*it == '1') sum += power;
  return static_cast<std::int32_t>(sum);
}
