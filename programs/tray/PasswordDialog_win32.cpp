/*
 * Passes the typed password to onTry_ and shows the text it returns; ShowResult writes the outcome
 * over that same line.
 */
#include "programs/tray/PasswordDialog_win32.h"

#include "programs/tray/TrayResources.h"
#include "settings/PasswordForm.h"

void PasswordDialog::Open(HINSTANCE instance, const std::string& reason) {
  Show(instance, IDD_PASSWORD);
  // Must follow Show, whose call to OnShow empties this line.
  if (!reason.empty()) SetItemText(IDC_PASSWORD_RESULT, reason);
}

void PasswordDialog::OnShow() {
  SetItemText(IDC_PASSWORD_RESULT, "");
  SetItemText(IDC_PASSWORD, "");
  SetItemText(IDCANCEL, "Cancel");
  // Moves the focus through the dialog manager, which also keeps the default button right; TRUE
  // says that wParam is a window handle.
  SendMessageW(Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_PASSWORD)), TRUE);
}

void PasswordDialog::ShowResult(const std::string& text, bool done) {
  SetItemText(IDC_PASSWORD_RESULT, text);
  // Once it works, nothing is left to cancel.
  if (done) SetItemText(IDCANCEL, "Close");
}

void PasswordDialog::OnCommand(int id, int notification) {
  if (id != IDOK || notification != BN_CLICKED) return;
  std::string typed = ItemText(IDC_PASSWORD);
  SetItemText(IDC_PASSWORD_RESULT, onTry_(typed));
  // onTry_ got a reference to this string, so whatever it needs later it must have copied by now.
  SecureClear(typed.data(), typed.size());
}
