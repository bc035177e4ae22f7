#include "windows/WindowText_win32.h"

std::string WindowTextOf(HWND window) {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)), '\0');
  if (!text.empty()) {
    const int copied = GetWindowTextA(window, text.data(), static_cast<int>(text.size() + 1));
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  }
  return text;
}
