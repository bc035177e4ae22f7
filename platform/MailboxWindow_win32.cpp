#include "platform/MailboxWindow_win32.h"

#include <algorithm>
#include <cstring>

#include "windows/OwnedWindow_win32.h"

MailboxWindow::~MailboxWindow() {
  if (window_) DestroyWindow(window_);
}

void MailboxWindow::Create(HINSTANCE instance, HWND parent, int id) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = OwnedWindowProc<MailboxWindow, &MailboxWindow::OnMessage>;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_IBEAM);
  windowClass.lpszClassName = kClassName;
  RegisterClassExA(&windowClass);  // fails harmlessly when an earlier mailbox registered it

  CreateWindowExA(0, kClassName, "", WS_CHILD, 0, 0, 0, 0, parent,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, this);
}

void MailboxWindow::SetText(std::string_view text) {
  if (text == text_) return;
  text_.assign(text);
  listener_.MailboxChanged();
}

LRESULT MailboxWindow::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      window_ = window;
      break;
    // The text never reaches DefWindowProc: it would store it as the window's
    // caption, which is what makes a text change slow.
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      const std::string_view incoming = text ? std::string_view(text) : std::string_view();
      if (incoming == text_) return TRUE;
      text_.assign(incoming);
      // The text is ours now: the host that sent it goes on at once instead
      // of waiting until the module has sent it to the client and run the
      // pass after that. A host that answers from inside the module's own
      // write into its box so returns from that write sooner, and the
      // client's next command waits less for it.
      ReplyMessage(TRUE);
      listener_.MailboxChanged();
      return TRUE;
    }
    case WM_GETTEXT:
      return CopyText(static_cast<std::size_t>(wParam), reinterpret_cast<char*>(lParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(text_.size());
    case WM_NCDESTROY:
      window_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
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
