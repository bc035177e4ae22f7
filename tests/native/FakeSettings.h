#pragma once
// In-memory stand-ins for the Windows side of settings/, for native tests.
#include <map>
#include <string>
#include <tuple>

namespace fake_settings {
// Keyed by file, section and key as given (tests use one spelling).
using Store = std::map<std::tuple<std::string, std::string, std::string>, std::string>;
Store& Files();
// Set to the folder InitPaths should find ("" for none).
extern std::string appDataFolder;
}  // namespace fake_settings
