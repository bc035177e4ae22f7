#include "platform/MainWindow_win32.h"

#include <string>

#include "platform/ProcessLifetime.h"
#include "windows/OwnedWindow_win32.h"

namespace {
constexpr char kCaption[] = "Einstellungen - Taveno";
}  // namespace

void MainWindowWin32::Create() {
  const HINSTANCE instance = instance_;
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = OwnedWindowProc<MainWindowWin32, &MainWindowWin32::OnMessage>;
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

void MainWindowWin32::Start(TimerId id, std::uint32_t intervalMs) {
  SetTimer(window_, static_cast<UINT_PTR>(id), intervalMs, nullptr);
}

void MainWindowWin32::Stop(TimerId id) { KillTimer(window_, static_cast<UINT_PTR>(id)); }

std::uint64_t MainWindowWin32::NowMs() const { return GetTickCount64(); }

void MainWindowWin32::Destroy() {
  if (window_) DestroyWindow(window_);
}

LRESULT MainWindowWin32::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      window_ = window;
      break;
    case WM_TIMER:
      handler_.TimerFired(static_cast<TimerId>(wParam));
      return 0;
    case WM_NCDESTROY:
      window_ = nullptr;
      ProcessLifetime::WindowClosed();
      return DefWindowProcA(window, message, wParam, lParam);
    default:
      break;
  }
  LRESULT result = 0;
  if (handler_.OtherMessage(message, wParam, lParam, result)) return result;
  return DefWindowProcA(window, message, wParam, lParam);
}
