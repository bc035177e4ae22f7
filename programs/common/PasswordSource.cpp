#include "programs/common/PasswordSource.h"

#include "link/Limits.h"
#include "settings/PasswordForm.h"

std::optional<std::string> ReadPasswordFile(const std::string& file, ProgramConsole& console, std::string* error) {
  std::optional<std::string> bytes = console.ReadFileStart(file, kMaxPayload + 2, error);
  if (!bytes) return std::nullopt;
  std::string password = bytes->substr(0, bytes->find('\n'));
  SecureClear(bytes->data(), bytes->size());
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

PasswordResult ReadPassword(const std::optional<std::string>& file, const std::optional<std::string>& variable,
                            const std::string& prompt, ProgramConsole& console) {
  PasswordResult result;
  if (file) {
    std::string error;
    result.password = ReadPasswordFile(*file, console, &error);
    if (!result.password) {
      result.exitCode = kSharedExitUsage;
      result.error = "cannot read the password file " + *file + ": " + error;
    }
  } else if (variable) {
    result.password = *variable;
  } else if (console.InputIsTerminal()) {
    result.password = console.AskPassword(prompt);
    if (!result.password) {
      result.exitCode = kSharedExitFailure;
      result.error = "cannot read the password from the terminal";
    }
  } else {
    result.exitCode = kSharedExitUsage;
    result.error =
        "no password: standard input is not a terminal to ask on; use --password-file FILE or set TAVENO_PASSWORD";
  }
  return result;
}
