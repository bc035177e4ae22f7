#pragma once
// What the settings window accepts as a port before it saves the text.
#include <string_view>

// A TCP port as the user may type it: the decimal digits of a whole number
// from 1 to 65535, leading zeros allowed, with blanks before and after. No
// sign, no separators, no fraction and no exponent, so every accepted text
// reads back as the same port at the next start, whatever the locale.
bool IsValidPortText(std::string_view text);
