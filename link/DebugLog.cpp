#include "link/DebugLog.h"

#include "link/Protocol.h"

void DebugLog::FromClient(std::string_view message) const {
  Show("NW<", IsLoginMessage(message) ? kLoginPrefix : message);
}
void DebugLog::ToClient(std::string_view text) const { Show("NW>", text); }
void DebugLog::FromHost(std::string_view text) const { Show("AC<", text); }
void DebugLog::ToHost(std::string_view text) const { Show("AC>", text); }
void DebugLog::Note(std::string_view text) const { Show("** ", text); }

void DebugLog::Show(std::string_view prefix, std::string_view text) const {
  if (!enabled_) return;
  std::string line;
  line.reserve(prefix.size() + text.size());
  line.append(prefix).append(text);
  sink_.ShowDebugMessage(std::move(line));
}
