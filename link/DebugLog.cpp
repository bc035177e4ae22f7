#include "link/DebugLog.h"

#include "link/Limits.h"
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
  std::string line(prefix);
  if (text.size() <= kDebugLineMaxShown) {
    line.append(text);
  } else {
    line.append(text.substr(0, kDebugLineMaxShown));
    line.append("... (" + std::to_string(text.size()) + " bytes)");
  }
  sink_.ShowDebugMessage(std::move(line));
}
