#pragma once
#include <windows.h>

#include <string>

// The system's words for an error code, UTF-8, with its number: "Access is
// denied (error 5)".
std::string SystemErrorText(DWORD code);
