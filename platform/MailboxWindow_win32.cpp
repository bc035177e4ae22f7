#include "platform/MailboxWindow_win32.h"

#include <algorithm>
#include <cstring>

MailboxWindow::~MailboxWindow() {
  if (window_) DestroyWindow(window_);
  if (yellow_) DeleteObject(yellow_);
}

void MailboxWindow::Create(HINSTANCE instance, HWND parent, int id) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_IBEAM);
  windowClass.lpszClassName = kClassName;
  RegisterClassExA(&windowClass);  // fails harmlessly when an earlier mailbox registered it

  // The back colour is the box's own, though nothing ever shows it.
  yellow_ = CreateSolidBrush(RGB(255, 255, 0));
  CreateWindowExA(0, kClassName, "", WS_CHILD, 0, 0, 0, 0, parent,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, this);
}

void MailboxWindow::SetText(std::string_view text) {
  if (text == text_) return;
  text_.assign(text);
  listener_.MailboxChanged();
}

LRESULT CALLBACK MailboxWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MailboxWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  auto* self = reinterpret_cast<MailboxWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  return self ? self->OnMessage(message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT MailboxWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The text never reaches DefWindowProc: it would store it as the window's
    // caption, which is what makes a text change slow.
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      SetText(text ? std::string_view(text) : std::string_view());
      return TRUE;
    }
    case WM_GETTEXT:
      return CopyText(static_cast<std::size_t>(wParam), reinterpret_cast<char*>(lParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(text_.size());
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window_, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, yellow_);
      return TRUE;
    }
    case WM_NCDESTROY: {
      const HWND window = window_;
      window_ = nullptr;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      return DefWindowProcA(window, message, wParam, lParam);
    }
    default:
      return DefWindowProcA(window_, message, wParam, lParam);
  }
}

// As an edit box: at most bufferChars - 1 characters and the terminating
// zero; the result counts the characters without the zero.
LRESULT MailboxWindow::CopyText(std::size_t bufferChars, char* buffer) const {
  if (bufferChars == 0 || !buffer) return 0;
  const std::size_t count = std::min(text_.size(), bufferChars - 1);
  std::memcpy(buffer, text_.data(), count);
  buffer[count] = '\0';
  return static_cast<LRESULT>(count);
}
