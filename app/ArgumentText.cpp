#include "app/ArgumentText.h"

std::string_view ArgumentText(std::string_view commandLine) {
  std::size_t end = 0;
  if (!commandLine.empty() && commandLine[0] == '"') {
    const std::size_t close = commandLine.find('"', 1);
    end = close == std::string_view::npos ? commandLine.size() : close + 1;
  } else {
    end = commandLine.find_first_of(" \t");
    if (end == std::string_view::npos) end = commandLine.size();
  }
  while (end < commandLine.size() && (commandLine[end] == ' ' || commandLine[end] == '\t')) ++end;
  return commandLine.substr(end);
}
