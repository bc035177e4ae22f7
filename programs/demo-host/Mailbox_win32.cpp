#include "programs/demo-host/Mailbox_win32.h"

#include "windows/OwnedWindow_win32.h"

namespace {
constexpr char kClassName[] = "TavenoDemoMailbox";
constexpr UINT kTextArrived = WM_APP + 1;
}  // namespace

Mailbox::~Mailbox() {
  if (window_) DestroyWindow(window_);
}

// An ANSI window, so the module's bytes arrive unchanged.
bool Mailbox::Create(HINSTANCE instance) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = OwnedWindowProc<Mailbox, &Mailbox::OnMessage>;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassExA(&windowClass)) return false;
  window_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
  return window_ != nullptr;
}

LRESULT Mailbox::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT:
      // Never stored: the window's own text stays empty for the next query.
      if (lParam) {
        arrived_.emplace_back(reinterpret_cast<const char*>(lParam));
        PostMessageA(window, kTextArrived, 0, 0);
      }
      return TRUE;
    case kTextArrived:
      while (!arrived_.empty()) {
        const std::string text = std::move(arrived_.front());
        arrived_.pop_front();
        if (!text.empty()) onText_(text);
      }
      return 0;
    case WM_NCDESTROY:
      window_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
