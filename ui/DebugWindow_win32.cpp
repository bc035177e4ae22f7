#include "ui/DebugWindow_win32.h"

#include "ui/DebugLogText.h"
#include "platform/ProcessLifetime.h"
#include "windows/OwnedWindow_win32.h"
#include "windows/WindowText_win32.h"

namespace {
constexpr char kClassName[] = "TavenoDebug";
constexpr char kCaption[] = "Taveno Server DEBUG";
constexpr int kClientWidth = 426;
constexpr int kClientHeight = 385;
// One pixel narrower than the client area.
constexpr int kTxtDebugWidth = 425;
constexpr int kTxtDebugHeight = 385;
constexpr int kTxtDebugId = 1;
// Fixed dialog frame, close box only.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;

ATOM RegisterDebugClass(HINSTANCE instance, WNDPROC windowProc) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  return RegisterClassExA(&windowClass);
}
}  // namespace

DebugWindow::~DebugWindow() {
  if (window_) DestroyWindow(window_);
}

void DebugWindow::ShowDebugMessage(std::string line) {
  if (!window_) Create();
  Prepend(DebugLogEntry(std::move(line)));
  ShowWindow(window_, SW_SHOWNOACTIVATE);
}

void DebugWindow::Create() {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  static const ATOM windowClass =
      RegisterDebugClass(instance, OwnedWindowProc<DebugWindow, &DebugWindow::OnMessage>);
  if (!owner_)
    owner_.reset(CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr));
  RECT frame = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  CreateWindowExA(kExStyle, MAKEINTATOM(windowClass), kCaption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  frame.right - frame.left, frame.bottom - frame.top, owner_.get(), nullptr, instance, this);
  if (window_) Load();
}

// SWP_NOACTIVATE: without it Wine activates the still hidden window and the
// log takes the focus from whatever the user is working in.
void DebugWindow::Load() {
  SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Inserts at the top and cuts at the bottom: setting the whole text again
// lays the whole log out anew, about 100 ms per line at a full log on Wine.
void DebugWindow::Prepend(const std::string& entry) {
  const auto length = static_cast<std::size_t>(GetWindowTextLengthA(txtDebug_));
  if (!DebugLogFits(length, entry.size())) {
    const std::string log = WindowTextOf(txtDebug_);
    const std::size_t kept = KeptLogLength(log, entry.size());
    if (kept < log.size()) {
      SendMessageA(txtDebug_, EM_SETSEL, kept, -1);
      SendMessageA(txtDebug_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
  }
  // FALSE: not undoable, so the edit keeps no copy of what it replaced.
  SendMessageA(txtDebug_, EM_SETSEL, 0, 0);
  SendMessageA(txtDebug_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(entry.c_str()));
  // The caret ends below the new line; a line that wraps over the height of
  // the box would scroll its start out of sight.
  SendMessageA(txtDebug_, EM_SETSEL, 0, 0);
  SendMessageA(txtDebug_, EM_SCROLLCARET, 0, 0);
}

LRESULT DebugWindow::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      window_ = window;
      // Paired with WM_NCDESTROY, which follows even when creation fails later.
      ProcessLifetime::WindowOpened();
      break;
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_SETFOCUS:
      // The box is the only tab stop: it holds the focus while the window is active.
      SetFocus(txtDebug_);
      return 0;
    case WM_NCDESTROY:
      window_ = nullptr;
      txtDebug_ = nullptr;
      ProcessLifetime::WindowClosed();
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void DebugWindow::OnCreate() {
  // No scroll bars and no ES_AUTOHSCROLL: long lines wrap at the box's width.
  txtDebug_ = CreateWindowExA(
      WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0,
      kTxtDebugWidth, kTxtDebugHeight, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTxtDebugId)),
      GetModuleHandleA(nullptr), nullptr);
  // Without a font of its own the box draws in bold System.
  SendMessageA(txtDebug_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  // 0 lifts the default limit of about 30000 characters, which would stop
  // the user's typing and the inserted lines alike; the log bounds itself.
  SendMessageA(txtDebug_, EM_SETLIMITTEXT, 0, 0);
}
