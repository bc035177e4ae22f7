#include "programs/demo-host/DemoArguments.h"

namespace {

std::optional<std::uint32_t> Seconds(const std::string& text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value < 1 || value > DemoArguments::kMaxTrackSeconds) return std::nullopt;
  return value;
}

}  // namespace

std::optional<DemoArguments> ParseDemoArguments(const std::vector<std::string>& args, std::string& error) {
  DemoArguments parsed;
  bool havePath = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--track-seconds") {
      const auto seconds = i + 1 < args.size() ? Seconds(args[i + 1]) : std::nullopt;
      if (!seconds) {
        error = "--track-seconds needs a number of seconds from 1 to 3600";
        return std::nullopt;
      }
      parsed.trackSeconds = *seconds;
      ++i;
    } else if (arg.rfind("--", 0) == 0 || havePath) {
      error = "unexpected argument \"" + arg + "\"";
      return std::nullopt;
    } else {
      parsed.modulePath = arg;
      havePath = true;
    }
  }
  return parsed;
}
