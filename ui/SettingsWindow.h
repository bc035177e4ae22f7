#pragma once
// The main window in settings mode: port and password, saved by OK.
#include <windows.h>

#include <cstdint>
#include <string>

#include "link/MainWindow.h"
#include "settings/PasswordForm.h"

class SettingsWindow {
 public:
  SettingsWindow(MainWindow& closer, const Pbkdf2Sha256& kdf, const RandomSource& random)
      : closer_(closer), kdf_(kdf), random_(random) {}

  // Builds the controls on the main window, makes it visible, fills the port
  // box and prepares the password box.
  void Show(HWND mainWindow, std::int32_t lClientPort, const std::string& sPassword);

  // Messages of the main window that belong to the settings controls; true
  // when handled, with the result in result.
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // Tab, Enter and Escape while the window is shown; true when msg was used.
  bool TranslateDialogKey(MSG& msg);

 private:
  HWND main_ = nullptr;
  MainWindow& closer_;
  const Pbkdf2Sha256& kdf_;
  const RandomSource& random_;
  std::string sPassword_;
  bool shown_ = false;
};
