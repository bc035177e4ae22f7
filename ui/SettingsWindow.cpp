#include "ui/SettingsWindow.h"

// Placeholder until the window is built.
void SettingsWindow::Show(HWND mainWindow, std::int32_t, const std::string& sPassword) {
  main_ = mainWindow;
  sPassword_ = sPassword;
  shown_ = true;
  ShowWindow(main_, SW_SHOW);
}
bool SettingsWindow::OnMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }
bool SettingsWindow::TranslateDialogKey(MSG& msg) { return shown_ && IsDialogMessageW(main_, &msg); }
