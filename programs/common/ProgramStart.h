#pragma once
// What the project's command-line programs take from their system at start:
// the arguments, without the program's own name, and the TAVENO_ variables,
// both as UTF-8 texts. The POSIX and the Win32 builds each implement it.
#include <string>
#include <vector>

#include "programs/common/Environment.h"

std::vector<std::string> ProgramArguments(int argc, char** argv);
Environment ProgramEnvironment();
