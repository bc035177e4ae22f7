#pragma once
// Texts on the link are bytes that the host reads in its ANSI code page,
// Windows-1252. The client and the browsers type and show UTF-8; these
// convert between the two.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The Windows-1252 form of a UTF-8 text. A character that has none becomes
// "?" and is counted in unmapped. A byte that is not part of a valid UTF-8
// sequence is taken as it is, so a text that already is Windows-1252 (or
// Latin-1) passes unchanged.
std::string Utf8ToWindows1252(std::string_view utf8, std::size_t* unmapped = nullptr);

// A Windows-1252 text as UTF-8 for a terminal. Bytes that do not print (the
// controls 0x00-0x1F and 0x7F, and the five bytes Windows-1252 leaves
// undefined) are shown as \xNN, so nothing a host sends can steer the
// terminal.
std::string Windows1252ToShown(std::string_view bytes);

// Every byte's character as UTF-8, controls included; the five bytes
// Windows-1252 leaves undefined become U+0081, U+008D, U+008F, U+0090 and
// U+009D, as Windows converts them, so they come back unchanged.
std::string Windows1252ToUtf8(std::string_view bytes);

// The exact Windows-1252 form of a UTF-8 text, the inverse of the above.
// Nothing when a character has no byte (refused is then that character) or
// the text is not valid UTF-8 (refused is U+FFFD): nothing is replaced.
std::optional<std::string> ExactWindows1252(std::string_view utf8, char32_t* refused);
