#pragma once
// Driving another process's windows from a Windows test, as a user would.
#include <windows.h>

#include <cwchar>
#include <string>

// A key pressed in a window, as the keyboard gives it to the message loop.
inline void PostKey(HWND window, WPARAM key) {
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC)) << 16;
  PostMessageW(window, WM_KEYDOWN, key, scan | 1);
  PostMessageW(window, WM_KEYUP, key, scan | 1 | (1 << 30) | (1u << 31));
}

namespace drive_windows {
struct Search {
  DWORD processId;
  const wchar_t* className;
  const wchar_t* caption;
  bool shownOnly;
  HWND found;
};

inline BOOL CALLBACK Match(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<Search*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search.processId || (search.shownOnly && !IsWindowVisible(window))) return TRUE;
  wchar_t text[256] = {};
  if (search.className && (!GetClassNameW(window, text, 256) || std::wcscmp(text, search.className) != 0))
    return TRUE;
  if (search.caption && (GetWindowTextW(window, text, 256), std::wcscmp(text, search.caption) != 0)) return TRUE;
  search.found = window;
  return FALSE;
}
}  // namespace drive_windows

// A top-level window of a process with the class and the caption (nullptr:
// any), only a shown one unless asked otherwise.
inline HWND FindTopLevel(DWORD processId, const wchar_t* className, const wchar_t* caption, bool shownOnly = true) {
  drive_windows::Search search{processId, className, caption, shownOnly, nullptr};
  EnumWindows(drive_windows::Match, reinterpret_cast<LPARAM>(&search));
  return search.found;
}
