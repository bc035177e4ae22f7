#pragma once
// How the demo player shows a text that crossed its mailbox: Windows-1252
// bytes, with the bytes that do not print written as \xNN and long texts cut.
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kLogTextMaxShown = 300;

std::string LogText(std::string_view bytes);
