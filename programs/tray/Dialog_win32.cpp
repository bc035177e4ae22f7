#include "programs/tray/Dialog_win32.h"

#include "programs/tray/TrayResources.h"
#include "settings/PasswordForm.h"
#include "windows/WideText_win32.h"

Dialog::~Dialog() {
  if (window_) DestroyWindow(window_);
}

void Dialog::Show(HINSTANCE instance, int templateId) {
  if (!window_) {
    window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), nullptr, Procedure,
                                 reinterpret_cast<LPARAM>(this));
    if (!window_) return;
    // The program's icon in the title bar and on the task bar button.
    const auto icon = [&](int size) {
      return reinterpret_cast<LPARAM>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_TRAY_PROGRAM), IMAGE_ICON,
                                                 GetSystemMetrics(size), GetSystemMetrics(size), LR_SHARED));
    };
    SendMessageW(window_, WM_SETICON, ICON_SMALL, icon(SM_CXSMICON));
    SendMessageW(window_, WM_SETICON, ICON_BIG, icon(SM_CXICON));
  }
  // One already in view keeps what is typed in it.
  if (!IsWindowVisible(window_)) OnShow();
  ShowWindow(window_, SW_SHOW);
  // A program in the notification area may bring its own window to the
  // front: the click on its icon or menu gave it the right.
  SetForegroundWindow(window_);
}

void Dialog::Hide() {
  if (window_) ShowWindow(window_, SW_HIDE);
}

void Dialog::SetItemText(int id, const std::string& utf8) {
  SetDlgItemTextW(window_, id, WideOf(utf8, CP_UTF8).c_str());
}

std::string Dialog::ItemText(int id) const {
  const HWND item = Item(id);
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
  std::string utf8 = NarrowOf(text, CP_UTF8);
  // It may be a password.
  SecureClear(text.data(), text.size() * sizeof(wchar_t));
  return utf8;
}

INT_PTR CALLBACK Dialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    reinterpret_cast<Dialog*>(lParam)->window_ = window;
    return TRUE;
  }
  auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
  if (!self) return FALSE;
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        self->Hide();
        return TRUE;
      }
      self->OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, DWLP_USER, 0);
      self->window_ = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}
