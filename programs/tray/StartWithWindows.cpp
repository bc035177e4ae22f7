/*
 * Writes and recognizes the text of the Run value, as plain string work.
 */
#include "programs/tray/StartWithWindows.h"

#include <cctype>

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::string RunValueFor(const std::string& programPath) { return "\"" + programPath + "\""; }

bool RunValueStarts(const std::string& value, const std::string& programPath) {
  std::string path = value;
  if (path.size() >= 2 && path.front() == '"') {
    const std::size_t close = path.find('"', 1);
    if (close == std::string::npos) return false;
    // Spaces after the closing quote are let through; anything else means the program is started
    // with arguments, which does not count.
    if (path.find_first_not_of(' ', close + 1) != std::string::npos) return false;  // arguments
    path = path.substr(1, close - 1);
  }
  // An unquoted value is compared whole. An unknown program path matches nothing, not even an
  // empty value.
  return !programPath.empty() && SameIgnoringCase(path, programPath);
}
