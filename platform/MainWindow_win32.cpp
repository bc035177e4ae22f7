#include "platform/MainWindow_win32.h"

#include <string>

#include "platform/ProcessLifetime.h"

namespace {
constexpr char kClassName[] = "TavenoEinstellungen";
constexpr char kCaption[] = "Einstellungen - Taveno";
}  // namespace

void MainWindowWin32::Create() {
  const HINSTANCE instance = instance_;
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
  windowClass.hIconSm = static_cast<HICON>(
      LoadImageA(instance, MAKEINTRESOURCEA(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                 GetSystemMetrics(SM_CYSMICON), 0));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  RegisterClassExA(&windowClass);

  // Fixed single frame with a close box only; created hidden, shown only in
  // settings mode. A hidden window has no task-bar button.
  window_ = CreateWindowExA(WS_EX_CONTROLPARENT, kClassName, kCaption,
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, CW_USEDEFAULT,
                            CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance, this);
  ProcessLifetime::WindowOpened();
  appComm_.Create(instance, window_, kAppCommId);
}

MainWindowWin32::~MainWindowWin32() {
  if (window_) DestroyWindow(window_);
}

std::int32_t MainWindowWin32::Handle() const {
  return static_cast<std::int32_t>(reinterpret_cast<INT_PTR>(appComm_.Hwnd()));
}

std::string MainWindowWin32::Text() const { return appComm_.Text(); }

void MainWindowWin32::SetText(const std::string& text) { appComm_.SetText(text); }

void MainWindowWin32::Start(TimerId id, std::uint32_t intervalMs) {
  SetTimer(window_, static_cast<UINT_PTR>(id), intervalMs, nullptr);
}

void MainWindowWin32::Stop(TimerId id) { KillTimer(window_, static_cast<UINT_PTR>(id)); }

std::uint64_t MainWindowWin32::NowMs() const { return GetTickCount64(); }

void MainWindowWin32::Close() {
  if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK MainWindowWin32::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindowWin32*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  auto* self = reinterpret_cast<MainWindowWin32*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  return self ? self->OnMessage(message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT MainWindowWin32::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      handler_.TimerFired(static_cast<TimerId>(wParam));
      return 0;
    case WM_NCDESTROY: {
      const HWND window = window_;
      window_ = nullptr;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      ProcessLifetime::WindowClosed();
      return DefWindowProcA(window, message, wParam, lParam);
    }
    default:
      break;
  }
  LRESULT result = 0;
  if (handler_.OtherMessage(message, wParam, lParam, result)) return result;
  return DefWindowProcA(window_, message, wParam, lParam);
}
