#pragma once
// taveno-client from its arguments to its exit code: the password, the
// connection, the login, and the relay of commands and texts.
#include <string>
#include <vector>

#include "programs/client/ClientPlatform.h"
#include "programs/client/Options.h"

// args without the program's name; the result is one of ClientExitCode.
int RunClient(const std::vector<std::string>& args, const Environment& environment, ClientPlatform& platform);
