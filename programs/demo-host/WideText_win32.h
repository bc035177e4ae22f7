#pragma once
// The conversions the demo player's display needs: its texts are
// Windows-1252 bytes whatever the PC's ANSI code page, paths are in that code
// page, its window is drawn in UTF-16 and its standard output is UTF-8.
#include <string>
#include <string_view>

std::wstring FromWindows1252(std::string_view bytes);
// Paths and system texts, in the PC's ANSI code page.
std::wstring FromAnsi(std::string_view bytes);
std::string ToUtf8(std::wstring_view text);
