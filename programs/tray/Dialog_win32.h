#pragma once
// A modeless dialog from the program's resources that belongs to a C++
// object: the object gets every message through OnMessage, and the message
// loop hands keys to Translate (Tab, Enter for the default button, Esc).
// The dialog's template gives the system's dialog font, which scales with
// the PC's text size.
#include <windows.h>

#include <string>

class Dialog {
 public:
  virtual ~Dialog();
  Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the dialog if need be, then shows it in front.
  void Show(HINSTANCE instance, int templateId);
  void Hide();
  bool Visible() const { return window_ && IsWindowVisible(window_); }
  HWND Window() const { return window_; }
  // For the message loop: true when the message was the dialog's.
  bool Translate(MSG& message) { return window_ && IsDialogMessageW(window_, &message); }

 protected:
  // Called once the dialog exists, each time before it comes into view.
  virtual void OnShow() {}
  // WM_COMMAND of a control or button; IDCANCEL (Esc, the close box) hides.
  virtual void OnCommand(int id, int notification) = 0;

  HWND Item(int id) const { return GetDlgItem(window_, id); }
  void SetItemText(int id, const std::string& utf8);
  std::string ItemText(int id) const;

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
};
