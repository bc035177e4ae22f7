#pragma once
// taveno-web from its arguments to its exit code: the options, the buttons
// file, the password, then the server.
#include <string>
#include <vector>

#include "programs/common/Environment.h"
#include "programs/common/ProgramConsole.h"
#include "programs/web/Bridge.h"
#include "programs/web/FairQueue.h"
#include "programs/web/WebOptions.h"
#include "settings/PasswordForm.h"

// The password as the module reads it (Windows-1252); nothing, with error
// set, when it cannot log in.
std::optional<std::string> ModulePassword(const std::string& typed, std::string* error);

// The page and what it is served with into setup: its buttons (the built-in
// ones, or those of --buttons), the host names it answers to, the Connect
// page's addresses; false, with error set, when the buttons file is
// unusable.
bool SetUpPage(const WebOptions& options, ProgramConsole& console, BridgeSetup& setup, std::string* error);

// args without the program's name; the result is one of WebExitCode. turns:
// fair ones, but for the fairness benchmark's comparison.
int RunWeb(const std::vector<std::string>& args, const Environment& environment, ProgramConsole& console,
           const RandomSource& random, const Pbkdf2Sha256& kdf, CommandTurns turns = CommandTurns::kRoundRobin);
