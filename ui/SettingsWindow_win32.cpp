#include "ui/SettingsWindow_win32.h"

#include <commctrl.h>

#include <cwchar>
#include <exception>
#include <string>

#include "settings/PortText.h"
#include "settings/Settings.h"
#include "windows/WindowText_win32.h"

namespace {

// Control identifiers; AppComm, created before these, has 100.
constexpr int kLabel1Id = 101;
constexpr int kClientPortId = 102;
constexpr int kLabel3Id = 103;
constexpr int kPasswordId = 104;
constexpr int kOkId = 105;

// The layout is given in twips; 15 twips are one pixel at 96 dots per inch.
constexpr int Px(int twips) { return twips / 15; }

struct Box {
  int left, top, width, height;
};
constexpr int kClientWidth = Px(4950);
constexpr int kClientHeight = Px(1290);
constexpr Box kLabel1{Px(120), Px(200), Px(1275), Px(195)};
constexpr Box kClientPort{Px(3240), Px(120), Px(1575), Px(285)};
constexpr Box kLabel3{Px(120), Px(480), Px(3030), Px(195)};
constexpr Box kPassword{Px(3240), Px(480), Px(1575), Px(285)};
constexpr Box kOk{Px(1800), Px(840), Px(1335), Px(375)};

constexpr WPARAM kPortLimit = 5;

constexpr wchar_t kCueStored[] = L"(gespeichert)";
constexpr wchar_t kCueNone[] = L"(kein Passwort)";

class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() { ReleaseDC(window_, dc_); }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

HWND CreateControl(HWND parent, HFONT font, DWORD exStyle, const wchar_t* className, const wchar_t* text,
                   DWORD style, const Box& box, int id) {
  const HWND control = CreateWindowExW(
      exStyle, className, text, WS_CHILD | WS_VISIBLE | style, box.left, box.top, box.width,
      box.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

}  // namespace

void SettingsWindow::Show(HWND mainWindow, std::int32_t lClientPort, const std::string& sPassword) {
  main_ = mainWindow;
  sPassword_ = sPassword;
  // A hash of the empty password asks for no password either.
  passwordCue_ = PasswordMatches(sPassword_, "", kdf_) ? kCueNone : kCueStored;
  CreateControls();
  CentreOnScreen();
  shown_ = true;
  ShowWindow(main_, SW_SHOW);

  SetWindowTextW(txtClientPort_, std::to_wstring(lClientPort).c_str());
  SetFocus(cmdOK_);
}

void SettingsWindow::CreateControls() {
  // The standard dialog font at its size, in the face the layout was measured
  // in: the label widths are exactly its text widths. Windows maps MS Shell Dlg
  // to this face's TrueType twin; Wine maps it to the wider Tahoma, which the
  // labels would clip.
  LOGFONTW face = {};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof face, &face);
  wcsncpy(face.lfFaceName, L"MS Sans Serif", LF_FACESIZE - 1);
  font_.reset(CreateFontIndirectW(&face));
  const HFONT font = font_.get();

  // Created in the tab order, after AppComm: OK, the port box, the password
  // box. Each label stands before its box.
  cmdOK_ = CreateControl(main_, font, 0, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, kOk, kOkId);
  CreateControl(main_, font, 0, WC_STATICW, L"Verwendeter Port:", SS_LEFT, kLabel1, kLabel1Id);
  txtClientPort_ = CreateControl(main_, font, WS_EX_CLIENTEDGE, WC_EDITW,
                                 std::to_wstring(kDefaultPort).c_str(),
                                 WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL, kClientPort, kClientPortId);
  SendMessageW(txtClientPort_, EM_LIMITTEXT, kPortLimit, 0);
  CreateControl(main_, font, 0, WC_STATICW, L"Passwort um eine Verbindung herzustellen:", SS_LEFT,
                kLabel3, kLabel3Id);
  txtPassword_ = CreateControl(main_, font, WS_EX_CLIENTEDGE, WC_EDITW, L"",
                               WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL | ES_PASSWORD, kPassword, kPasswordId);
  // Common Controls 6 would mask with a bullet.
  SendMessageW(txtPassword_, EM_SETPASSWORDCHAR, L'*', 0);
  // The box draws its cue itself: Wine starts a cue banner at the middle of a
  // centred box, where it runs out of the box on the right.
  SetWindowSubclass(txtPassword_, PasswordBoxProc, 0, reinterpret_cast<DWORD_PTR>(this));
  lastFocus_ = cmdOK_;
}

void SettingsWindow::CentreOnScreen() {
  RECT frame = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(main_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(main_, GWL_EXSTYLE)));
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(main_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(main_, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK SettingsWindow::PasswordBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam,
                                                 UINT_PTR, DWORD_PTR self) {
  switch (message) {
    case WM_PAINT: {
      const LRESULT result = DefSubclassProc(box, message, wParam, lParam);
      reinterpret_cast<const SettingsWindow*>(self)->PaintPasswordCue();
      return result;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Like a cue banner, the cue gives way to the caret.
      InvalidateRect(box, nullptr, TRUE);
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(box, PasswordBoxProc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(box, message, wParam, lParam);
}

void SettingsWindow::PaintPasswordCue() const {
  if (GetWindowTextLengthW(txtPassword_) != 0 || GetFocus() == txtPassword_) return;
  RECT area;
  SendMessageW(txtPassword_, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  const WindowDc dc(txtPassword_);
  const HGDIOBJ oldFont = SelectObject(dc.get(), font_.get());
  SetTextColor(dc.get(), GetSysColor(COLOR_GRAYTEXT));
  // Opaque, so drawing it again over itself leaves it as it was.
  SetBkColor(dc.get(), GetSysColor(COLOR_WINDOW));
  DrawTextW(dc.get(), passwordCue_, -1, &area, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc.get(), oldFont);
}

bool SettingsWindow::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
  if (!shown_) return false;
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kOkId && HIWORD(wParam) == BN_CLICKED) {
        cmdOK_Click();
        result = 0;
        return true;
      }
      if (LOWORD(wParam) == kPasswordId && HIWORD(wParam) == EN_CHANGE) {
        // Every change after Show is the user's. An emptied box now saves the
        // empty password, and its cue says so.
        passwordEdited_ = true;
        passwordCue_ = kCueNone;
        InvalidateRect(txtPassword_, nullptr, TRUE);
        result = 0;
        return true;
      }
      // Escape arrives as IDCANCEL and, without a cancel button, does nothing.
      return false;
    case DM_GETDEFID:
      result = MAKELRESULT(kOkId, DC_HASDEFID);
      return true;
    case WM_ACTIVATE:
      // What the dialog manager does for dialogs: keep the focus on the
      // control that had it, also across the message box.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(main_, focus)) lastFocus_ = focus;
      } else {
        SetFocus(lastFocus_);
      }
      result = 0;
      return true;
    case WM_DESTROY:
      shown_ = false;
      return false;
    default:
      return false;
  }
}

bool SettingsWindow::TranslateDialogKey(MSG& msg) {
  // The A form, like the message loop's GetMessageA, so typed characters
  // reach the boxes in the right code page.
  return shown_ && IsDialogMessageA(main_, &msg);
}

void SettingsWindow::cmdOK_Click() {
  const std::string port = WindowTextOf(txtClientPort_);
  if (!IsValidPortText(port)) {
    MessageBoxW(main_, L"Bitte g\u00fcltigen Port eingeben!", L"Taveno", MB_OK);
    return;
  }

  std::string stored;
  try {
    if (passwordEdited_) {
      std::string typed = WindowTextOf(txtPassword_);
      stored = HashPassword(typed, kdf_, random_);
      SecureClear(typed.data(), typed.size());
    } else {
      stored = StoredFormOf(sPassword_, kdf_, random_);
    }
  } catch (const std::exception&) {
    // The platform could not hash: nothing is written, rather than a
    // password in the clear, and the window stays open.
    MessageBoxW(main_, L"Das Passwort konnte nicht gespeichert werden.", L"Taveno", MB_OK | MB_ICONERROR);
    return;
  }
  WriteStoredSettings(port, stored);
  mainWindow_.Destroy();
}
