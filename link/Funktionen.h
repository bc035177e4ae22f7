#pragma once
// Text procedures shared by both links.
#include <cstdint>
#include <string>
#include <string_view>

// The index-th field (from 1) of text split at every delimiter; empty when the
// delimiter does not occur at all or text has fewer fields.
std::string GetField(std::string_view text, int index, std::string_view delimiter);

// Base-2 digits of value (0 or more), filled with "0" on the left to width;
// never cut.
std::string LongToBin(std::int32_t value, std::uint8_t width);

// Sum of 2^k over every "1", k counted from the last character.
std::int32_t BinToLong(std::string_view text);
