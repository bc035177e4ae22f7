#pragma once
// "Start with Windows" through the user's Run key (HKCU), which Windows reads
// at each logon. Only the one value of this program is touched.
#include <string>

// This program's own path (UTF-8).
std::string ThisProgramPath();

// Whether the Run key has a value that starts this program.
bool StartsWithWindows();

// Sets the value to start this program, or removes it; false when the
// registry refused.
bool SetStartWithWindows(bool start);
