#pragma once
// UTF-8 <-> UTF-16 for the Win32 calls that take wide texts: the command
// line, the environment, the console and file names.
#include <string>
#include <string_view>

std::wstring WideOf(std::string_view utf8);
std::string Utf8Of(std::wstring_view wide);
