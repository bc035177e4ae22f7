#pragma once
// What a fake browser was handed by the bridge, as JSON, each write
// completed at once as a quick socket would.
#include <nlohmann/json.hpp>

#include <vector>

#include "programs/web/Bridge.h"
#include "tests/web/WebFakes.h"

namespace web_test {

inline std::vector<nlohmann::json> Received(Bridge& bridge, FakeSink& sink, BrowserHub::Id id) {
  std::vector<nlohmann::json> messages;
  for (std::size_t i = 0; i < sink.written.size(); ++i) {
    messages.push_back(nlohmann::json::parse(sink.written[i]));
    bridge.BrowserWritten(id);
  }
  sink.written.clear();
  return messages;
}

}  // namespace web_test
