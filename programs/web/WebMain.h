#pragma once
// taveno-web from its arguments to its exit code: the options, the buttons
// file, the password, then the server.
#include <string>
#include <vector>

#include "programs/common/Environment.h"
#include "programs/common/ProgramConsole.h"
#include "programs/web/WebOptions.h"
#include "settings/PasswordForm.h"

// args without the program's name; the result is one of WebExitCode.
int RunWeb(const std::vector<std::string>& args, const Environment& environment, ProgramConsole& console,
           const RandomSource& random, const Pbkdf2Sha256& kdf);
