#include "platform/HostMailbox_win32.h"

#include <windows.h>

#include <vector>

#include "link/Limits.h"

namespace {
constexpr WPARAM kQueryChars = 32767;

HWND ToHwnd(std::int32_t hwnd) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(hwnd)); }
}  // namespace

bool HostMailboxWin32::Exists(std::int32_t hwnd) { return IsWindow(ToHwnd(hwnd)) == 1; }

bool HostMailboxWin32::QueryText(std::int32_t hwnd, std::size_t& charsCopied) {
  static std::vector<char> buffer(kQueryChars);
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(ToHwnd(hwnd), WM_GETTEXT, kQueryChars, reinterpret_cast<LPARAM>(buffer.data()),
                           SMTO_NORMAL, kHostReplyTimeoutMs, &copied))
    return false;
  charsCopied = copied;
  return true;
}

bool HostMailboxWin32::WriteText(std::int32_t hwnd, const std::string& text) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutA(ToHwnd(hwnd), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                             SMTO_NORMAL, kHostReplyTimeoutMs, &ignored) != 0;
}
