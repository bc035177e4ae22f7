#pragma once
#include <string_view>

// The argument text: the command line without the program's own path and the
// blanks that follow it.
std::string_view ArgumentText(std::string_view commandLine);
