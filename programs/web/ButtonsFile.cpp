#include "programs/web/ButtonsFile.h"

#include <nlohmann/json.hpp>

std::optional<std::string> ButtonsFileError(std::string_view text) {
  try {
    const nlohmann::json buttons = nlohmann::json::parse(text);
    (void)buttons;
  } catch (const nlohmann::json::exception& failure) {
    // A number out of range (3E352, [1e999]) is a failure of its own kind.
    std::string what = failure.what();
    if (const std::size_t bracket = what.find("] "); what.rfind("[json.exception", 0) == 0 && bracket != std::string::npos)
      what = what.substr(bracket + 2);
    return "is not valid JSON: " + what;
  }
  return std::nullopt;
}
