#pragma once
// The main window in settings mode: port and password, saved by OK.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "link/MainWindow.h"
#include "settings/PasswordForm.h"

class SettingsWindow {
 public:
  SettingsWindow(MainWindow& mainWindow, const Pbkdf2Sha256& kdf, const RandomSource& random)
      : mainWindow_(mainWindow), kdf_(kdf), random_(random) {}

  // Builds the controls on the main window, makes it visible, fills the port
  // box and prepares the password box.
  void Show(HWND mainWindow, std::int32_t lClientPort, const std::string& sPassword);

  // Messages of the main window that belong to the settings controls; true
  // when handled, with the result in result.
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // Tab, Enter and Escape while the window is shown; true when msg was used.
  bool TranslateDialogKey(MSG& msg);

 private:
  struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
  };
  using Font = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

  static LRESULT CALLBACK PasswordBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR, DWORD_PTR self);
  void CreateControls();
  void CentreOnScreen();
  void PaintPasswordCue() const;
  void cmdOK_Click();

  MainWindow& mainWindow_;  // main_'s own object: OK saves, then destroys it
  const Pbkdf2Sha256& kdf_;
  const RandomSource& random_;
  Font font_;
  HWND main_ = nullptr;
  HWND txtClientPort_ = nullptr;
  HWND txtPassword_ = nullptr;
  HWND cmdOK_ = nullptr;
  // The control to give the focus back to when the window is activated again,
  // after the message box for instance.
  HWND lastFocus_ = nullptr;
  std::string sPassword_;
  // Grey text in the empty password box: whether a login needs a password.
  const wchar_t* passwordCue_ = nullptr;
  bool passwordEdited_ = false;
  bool shown_ = false;
};
