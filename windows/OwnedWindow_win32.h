#pragma once
// The window procedure of a window that belongs to a C++ object. The object
// is CreateWindowEx's last argument; WM_NCCREATE, the first message that
// carries it, ties it to the window (GWLP_USERDATA). From then on the object's
// OnMessage gets every message, WM_NCCREATE and WM_NCDESTROY included, and
// calls DefWindowProc itself for what it leaves; after WM_NCDESTROY the tie is
// undone. The few messages before WM_NCCREATE go to DefWindowProc.
//
//   windowClass.lpfnWndProc = OwnedWindowProc<Owner, &Owner::OnMessage>;
//
// Named inside a member of Owner, so OnMessage may be private. A window of a
// Unicode class (RegisterClassExW) takes WindowTexts::Wide.
#include <windows.h>

enum class WindowTexts { Ansi, Wide };

template <class Owner, LRESULT (Owner::*onMessage)(HWND, UINT, WPARAM, LPARAM),
          WindowTexts texts = WindowTexts::Ansi>
LRESULT CALLBACK OwnedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  constexpr bool wide = texts == WindowTexts::Wide;
  if (message == WM_NCCREATE) {
    void* created = wide ? reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams
                         : reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams;
    // The user data is the same through the A and the W calls.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!owner)
    return wide ? DefWindowProcW(window, message, wParam, lParam)
                : DefWindowProcA(window, message, wParam, lParam);
  const LRESULT result = (owner->*onMessage)(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  return result;
}
