#pragma once
// The demo player's command line:
//   taveno-demo-host.exe [--track-seconds N] [PATH\Taveno.exe]
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DemoArguments {
  static constexpr std::uint32_t kDefaultTrackSeconds = 25;
  static constexpr std::uint32_t kMaxTrackSeconds = 3600;

  std::uint32_t trackSeconds = kDefaultTrackSeconds;
  std::string modulePath;  // empty: Taveno.exe beside the demo player
};

inline constexpr char kDemoUsage[] =
    "taveno-demo-host.exe [--track-seconds N] [PATH\\Taveno.exe]\n"
    "N: the length of each demo track, 1 to 3600 seconds (25 when not given).\n"
    "Without a path, Taveno.exe is started from the demo player's own folder.";

// The arguments after the program's name; nothing, with error set, when
// they cannot be used.
std::optional<DemoArguments> ParseDemoArguments(const std::vector<std::string>& args, std::string& error);
