#pragma once
// The settings' texts as numbers.
#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr std::int32_t kDefaultPort = 7620;

// A number in the user's locale (sign, digits, the locale's group and decimal
// separators, exponent, blanks around), rounded half to even, in the 32-bit
// signed range; nothing when the text is no such number.
std::optional<std::int32_t> LocaleTextToLong(std::string_view text);

// Port: an unconvertible or out-of-range text falls back to 7620.
std::int32_t PortFromText(std::string_view text);
// DebugMode: zero is off, any other number on; an unconvertible text is off.
bool DebugModeFromText(std::string_view text);

// AppCommPort: the number at the start of the text, blanks, tabs and line
// feeds ignored anywhere, "." as decimal point, rounded half to even. No
// number gives 0; a value outside the 32-bit signed range gives 0 too, which
// names no window, so the module ends as for a missing one.
std::int32_t AppCommHwndFromText(std::string_view text);
