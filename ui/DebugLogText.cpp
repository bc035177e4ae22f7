#include "ui/DebugLogText.h"

std::string DebugLogEntry(std::string line) {
  const std::size_t zero = line.find('\0');
  if (zero != std::string::npos) line.resize(zero);
  line.append(kDebugLineEnd);
  return line;
}

bool DebugLogFits(std::size_t logSize, std::size_t entrySize, const DebugLogBound& bound) {
  return entrySize <= bound.maxBytes && logSize <= bound.maxBytes - entrySize;
}

std::size_t KeptLogLength(std::string_view log, std::size_t entrySize, const DebugLogBound& bound) {
  if (DebugLogFits(log.size(), entrySize, bound)) return log.size();
  if (entrySize + kDebugLineEnd.size() > bound.trimmedBytes) return 0;
  const std::size_t room = bound.trimmedBytes - entrySize;
  const std::size_t end = log.rfind(kDebugLineEnd, room - kDebugLineEnd.size());
  return end == std::string_view::npos ? 0 : end + kDebugLineEnd.size();
}
