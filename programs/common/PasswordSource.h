#pragma once
// Where a program that logs in to the module takes the password from, first
// that is there: --password-file (its first line), TAVENO_PASSWORD, or the
// terminal, asked without echo. taveno-client and taveno-web share it.
#include <optional>
#include <string>

#include "programs/common/ProgramConsole.h"
#include "programs/common/SharedExitCode.h"

struct PasswordResult {
  std::optional<std::string> password;      // UTF-8 as typed; nothing on failure
  SharedExitCode exitCode = kSharedExitOk;  // on failure: kSharedExitUsage or kSharedExitFailure
  std::string error;                        // on failure: what is wrong, in one line
};

PasswordResult ReadPassword(const std::optional<std::string>& file, const std::optional<std::string>& variable,
                            const std::string& prompt, ProgramConsole& console);

// The first line of a password file, without its line end; nothing, with
// error set, when it cannot be read.
std::optional<std::string> ReadPasswordFile(const std::string& file, ProgramConsole& console, std::string* error);
