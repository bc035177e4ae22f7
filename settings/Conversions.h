#pragma once
// The settings' texts as numbers.
#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr std::int32_t kDefaultPort = 7620;

// A number in the user's locale as the platform's variant conversion reads
// it: sign, digits, the locale's group and decimal separators, exponent,
// blanks around, rounded half to even, in the 32-bit signed range; nothing
// when the text is no such number. The conversion's further notations pass
// too: "&H" and "&O" forms, a sign in parentheses or after the digits, the
// locale's currency symbol.
std::optional<std::int32_t> LocaleTextToLong(std::string_view text);

// Port: an unconvertible or out-of-range text falls back to 7620.
std::int32_t PortFromText(std::string_view text);

// DebugMode: on for a number (read as LocaleTextToLong does, but unrounded
// and of any size) whose value is not zero; off for zero and for a text that
// is no number, words such as "True" included.
bool DebugModeFromText(std::string_view text);

// AppCommPort: the number at the start of the text. Blanks, tabs and line
// feeds are ignored anywhere; then an optional sign, digits with at most one
// "." as decimal point whatever the locale, and an exponent ("e" or "E",
// optional sign, digits), each read up to the first character that cannot
// continue it; an exponent marker without digits ("1e", "1e+") ends the
// number before it. Decimal only: "&H" and "&O" forms, like any text with no
// number at its start, give 0. Rounded half to even; a value outside the
// 32-bit signed range gives 0 too, which names no window, so the module ends
// as for a missing one.
std::int32_t AppCommHwndFromText(std::string_view text);
