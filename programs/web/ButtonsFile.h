#pragma once
// The check of a buttons file (docs/web.md) before it is served.
#include <optional>
#include <string>
#include <string_view>

// What is wrong with the file's text ("is not valid JSON: ..."); nothing
// when the page can read it.
std::optional<std::string> ButtonsFileError(std::string_view text);
