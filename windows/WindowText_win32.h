#pragma once
#include <windows.h>

#include <string>

// The whole text of a window, as ANSI bytes.
std::string WindowTextOf(HWND window);
