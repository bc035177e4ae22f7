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
