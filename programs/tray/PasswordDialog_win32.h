#pragma once
// The password window: asks for the module's password, has it tried against
// the module at once, and says what came of it.
#include <functional>
#include <optional>
#include <string>

#include "programs/tray/Dialog_win32.h"

class PasswordDialog final : public Dialog {
 public:
  // Try and save: the typed password (UTF-8); the text to show at once
  // (a password the module cannot take, or "Trying...").
  explicit PasswordDialog(std::function<std::string(const std::string&)> onTry) : onTry_(std::move(onTry)) {}

  // Shows the window, with a line below the box on why it opened (when not
  // empty).
  void Open(HINSTANCE instance, const std::string& reason);
  // The outcome of the last try.
  void ShowResult(const std::string& text, bool done);

 private:
  void OnShow() override;
  void OnCommand(int id, int notification) override;

  std::function<std::string(const std::string&)> onTry_;
};
