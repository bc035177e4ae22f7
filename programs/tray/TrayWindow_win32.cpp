#include "programs/tray/TrayWindow_win32.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <iterator>

#include "programs/tray/PageUrls.h"
#include "programs/tray/PasswordStore_win32.h"
#include "programs/tray/RunKey_win32.h"
#include "programs/tray/TrayMessages_win32.h"
#include "programs/tray/TrayResources.h"
#include "programs/web/LocalAddresses.h"
#include "programs/web/WebMain.h"
#include "settings/PasswordForm.h"
#include "windows/OwnedWindow_win32.h"
#include "windows/WideText_win32.h"

namespace {

constexpr UINT kIconId = 1;
constexpr char kAskForPassword[] = "Type the module's password to start the web remote.";

enum MenuItem : UINT {
  kMenuConnect = 1,
  kMenuOpenHere,
  kMenuStartWithWindows,
  kMenuPassword,
  kMenuQuit,
};

int IconOf(TrayPicture picture) {
  switch (picture) {
    case TrayPicture::kConnected: return IDI_TRAY_CONNECTED;
    case TrayPicture::kPaused: return IDI_TRAY_PAUSED;
    case TrayPicture::kRefused: return IDI_TRAY_REFUSED;
    case TrayPicture::kWaiting: break;
  }
  return IDI_TRAY_WAITING;
}

void CopyTip(const std::string& utf8, wchar_t (&tip)[128]) {
  const std::wstring wide = WideOf(utf8, CP_UTF8);
  const std::size_t size = std::min(wide.size(), std::size(tip) - 1);
  wide.copy(tip, size);
  tip[size] = L'\0';
}

}  // namespace

TrayWindow::TrayWindow(HINSTANCE instance, TraySetup setup)
    : instance_(instance),
      setup_(std::move(setup)),
      password_([this](const std::string& typed) { return TryPassword(typed); }),
      connect_(ConnectPlace{setup_.options.listenAddress, setup_.options.listenPort, ThisProgramPath(), nullptr}) {}

TrayWindow::~TrayWindow() {
  bridge_.Stop();
  ShowIcon(false);
  if (window_) DestroyWindow(window_);
}

bool TrayWindow::Create() {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = OwnedWindowProc<TrayWindow, &TrayWindow::OnMessage, WindowTexts::Wide>;
  windowClass.hInstance = instance_;
  windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(IDI_TRAY_PROGRAM));
  windowClass.lpszClassName = kTrayWindowClass;
  if (!RegisterClassExW(&windowClass)) return false;
  // A top-level window that is never shown: unlike a message-only one, it
  // hears Explorer's TaskbarCreated after Explorer restarts.
  window_ = CreateWindowExW(0, kTrayWindowClass, WideOf(kTrayName, CP_UTF8).c_str(), WS_OVERLAPPED, 0, 0, 0, 0,
                            nullptr, nullptr, instance_, this);
  if (!window_) return false;
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  connect_.NotifyWindow(window_);

  if (setup_.password) {
    std::string error;
    std::optional<std::string> password = ModulePassword(*setup_.password, &error);
    // From now on the bridge holds it.
    SecureClear(setup_.password->data(), setup_.password->size());
    setup_.password.reset();
    if (password) {
      SetStatus(StatusOf(ModuleLinkState::kConnecting, false));
      ShowIcon(true);
      StartBridge(*password);
      SecureClear(password->data(), password->size());
      return true;
    }
    SetStatus(NoPasswordStatus());
    ShowIcon(true);
    OpenPassword("The password given cannot be used: " + error + ".");
    return true;
  }
  SetStatus(NoPasswordStatus());
  ShowIcon(true);
  OpenPassword(kAskForPassword);
  return true;
}

int TrayWindow::Run() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (password_.Translate(message) || connect_.Translate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return exitCode_;
}

void TrayWindow::StartBridge(const std::string& modulePassword) {
  ServerSetup server;
  server.moduleHost = setup_.options.moduleHost;
  server.modulePort = setup_.options.modulePort;
  server.listenAddress = setup_.options.listenAddress;
  server.listenPort = setup_.options.listenPort;
  server.print = [](const std::string&) {};
  BridgeSetup bridge = setup_.page;
  bridge.password = modulePassword;
  bridge.wrongPasswordHint =
      "ask whoever set up the player's PC to set it again there: the Taveno web remote's icon in the "
      "notification area, Password...";
  bridge.print = server.print;
  bridge_.Start(window_, std::move(server), std::move(bridge));
}

std::string TrayWindow::TryPassword(const std::string& typed) {
  std::string error;
  std::optional<std::string> password = ModulePassword(typed, &error);
  if (!password) return "This password cannot be used: " + error + ".";
  if (trying_) SecureClear(trying_->data(), trying_->size());
  trying_ = typed;
  StartBridge(*password);
  SecureClear(password->data(), password->size());
  return "Trying the password with the module...";
}

void TrayWindow::OnBridgeState(ModuleLinkState state, bool unreachable) {
  SetStatus(StatusOf(state, unreachable));
  if (trying_) {
    const std::optional<PasswordVerdict> verdict = VerdictOf(state, unreachable);
    if (!verdict) return;
    std::string text = verdict->text;
    const bool keep = verdict->kind == PasswordVerdict::kWorks || verdict->kind == PasswordVerdict::kNotRunning;
    if (keep && !StorePassword(*trying_))
      text = "The password could not be saved in " + PasswordStorePath() + "; it is used until the web remote ends.";
    if (verdict->kind != PasswordVerdict::kPaused) {
      SecureClear(trying_->data(), trying_->size());
      trying_.reset();
    }
    password_.ShowResult(text, verdict->kind == PasswordVerdict::kWorks);
    return;
  }
  if (state == ModuleLinkState::kWrongPassword)
    OpenPassword("The module refused the password. Type the one set in Taveno's settings window.");
}

void TrayWindow::OnBridgeEnded(int code) {
  const std::string error = bridge_.LastError();
  bridge_.Stop();
  const std::wstring text = WideOf((error.empty() ? "the web remote stopped" : error) + ".", CP_UTF8);
  MessageBoxW(nullptr, text.c_str(), WideOf(kTrayName, CP_UTF8).c_str(), MB_OK | MB_ICONERROR);
  exitCode_ = code;
  DestroyWindow(window_);
}

std::string TrayWindow::PhoneAddress() const {
  const std::vector<std::string> urls =
      PhoneUrls(setup_.options.listenAddress, setup_.options.listenPort, LocalAdapterAddresses());
  return urls.empty() ? std::string() : urls.front();
}

void TrayWindow::SetStatus(const TrayStatus& status) {
  status_ = status;
  SetWindowTextW(window_, WideOf(std::string(kTrayName) + ": " + status.line, CP_UTF8).c_str());
  if (iconShown_) ShowIcon(true);
}

void TrayWindow::ShowIcon(bool show) {
  if (!window_) return;
  NOTIFYICONDATAW icon = {};
  icon.cbSize = sizeof icon;
  icon.hWnd = window_;
  icon.uID = kIconId;
  if (!show) {
    if (iconShown_) Shell_NotifyIconW(NIM_DELETE, &icon);
    iconShown_ = false;
    return;
  }
  icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_SHOWTIP;
  icon.uCallbackMessage = kIconMessage;
  // The small icon's size at this PC's scale.
  icon.hIcon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IconOf(status_.picture)), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                             LR_SHARED));
  CopyTip(TooltipOf(status_, PhoneAddress()), icon.szTip);
  if (iconShown_ && Shell_NotifyIconW(NIM_MODIFY, &icon)) return;
  iconShown_ = Shell_NotifyIconW(NIM_ADD, &icon) != FALSE;
  icon.uVersion = NOTIFYICON_VERSION_4;
  if (iconShown_) Shell_NotifyIconW(NIM_SETVERSION, &icon);
}

void TrayWindow::OnIcon(UINT event, int x, int y) {
  switch (event) {
    case WM_CONTEXTMENU:  // the anchor, also when opened from the keyboard
      ShowMenu(x, y);
      break;
    case WM_RBUTTONUP: {  // where the notification area reports only the button
      POINT cursor = {x, y};
      GetCursorPos(&cursor);
      ShowMenu(cursor.x, cursor.y);
      break;
    }
    case WM_LBUTTONDBLCLK:
    case NIN_KEYSELECT:
      OpenConnect();
      break;
    default:
      break;
  }
}

void TrayWindow::ShowMenu(int x, int y) {
  const HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kMenuConnect, L"&Connect a phone\u2026");
  AppendMenuW(menu, MF_STRING, kMenuOpenHere, L"&Open the remote on this PC");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING | (StartsWithWindows() ? MF_CHECKED : MF_UNCHECKED), kMenuStartWithWindows,
              L"&Start with Windows");
  AppendMenuW(menu, MF_STRING, kMenuPassword, L"&Password\u2026");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kMenuQuit, L"&Quit");
  SetMenuDefaultItem(menu, kMenuConnect, FALSE);
  // Without the foreground the menu would not close on a click elsewhere.
  SetForegroundWindow(window_);
  const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
      menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | (GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN),
      x, y, window_, nullptr));
  DestroyMenu(menu);
  PostMessageW(window_, WM_NULL, 0, 0);
  switch (chosen) {
    case kMenuConnect: OpenConnect(); break;
    case kMenuOpenHere:
      if (!bridge_.Running()) OpenPassword(kAskForPassword);
      else OpenInBrowser(window_, LocalPageUrl(setup_.options.listenAddress, setup_.options.listenPort));
      break;
    case kMenuStartWithWindows:
      if (!SetStartWithWindows(!StartsWithWindows()))
        MessageBoxW(nullptr, L"Windows did not let the web remote change its start at logon (the Run key).",
                    WideOf(kTrayName, CP_UTF8).c_str(), MB_OK | MB_ICONWARNING);
      break;
    case kMenuPassword: OpenPassword(""); break;
    case kMenuQuit: DestroyWindow(window_); break;
    default: break;
  }
}

void TrayWindow::OpenConnect() {
  // Without a password nothing serves the page yet.
  if (!bridge_.Running()) return OpenPassword(kAskForPassword);
  connect_.Open(instance_);
  OpenInBrowser(window_, ConnectPageUrl(setup_.options.listenAddress, setup_.options.listenPort));
}

void TrayWindow::OpenPassword(const std::string& reason) { password_.Open(instance_, reason); }

LRESULT TrayWindow::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kBridgeStateMessage:
      if (static_cast<unsigned>(lParam) >> 1 == bridge_.Run())
        OnBridgeState(static_cast<ModuleLinkState>(wParam), (lParam & 1) != 0);
      return 0;
    case kBridgeEndedMessage:
      if (static_cast<unsigned>(lParam) == bridge_.Run() && bridge_.Running()) OnBridgeEnded(static_cast<int>(wParam));
      return 0;
    case kIconMessage:
      OnIcon(LOWORD(lParam), GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam));
      return 0;
    case kShowMessage:
      // The password window while it is open or there is no password to
      // run with; else the Connect window.
      if (password_.Visible()) OpenPassword("");
      else if (!bridge_.Running()) OpenPassword(kAskForPassword);
      else connect_.Open(instance_);
      return 0;
    case kFirewallDoneMessage:
      connect_.FirewallChanged(static_cast<DWORD>(wParam));
      return 0;
    case WM_DESTROY:
      bridge_.Stop();
      ShowIcon(false);
      PostQuitMessage(exitCode_);
      return 0;
    case WM_NCDESTROY:
      window_ = nullptr;
      return DefWindowProcW(window, message, wParam, lParam);
    default:
      if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        // Explorer started again: its notification area knows no icon yet.
        iconShown_ = false;
        ShowIcon(true);
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
