#pragma once
// taveno-web's command line and environment.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programs/common/Environment.h"

struct WebOptions {
  std::string moduleHost;
  std::uint16_t modulePort = 0;
  std::string listenAddress;
  std::uint16_t listenPort = 0;
  std::optional<std::string> passwordFile;
  std::optional<std::string> buttonsFile;
  std::vector<std::string> allowedHosts;  // --allow-host, each once
};

struct ParsedWebArguments {
  enum Outcome { kRun, kHelp, kVersion, kUsageError } outcome = kRun;
  WebOptions options;
  std::string error;  // kUsageError: what is wrong, in one line
};

// args without the program's name.
ParsedWebArguments ParseWebArguments(const std::vector<std::string>& args, const Environment& environment);

// "host:port", "[v6]:port" or "host" alone.
struct HostPort {
  std::string host;
  std::optional<std::uint16_t> port;
};
std::optional<HostPort> ParseHostPort(const std::string& text);

extern const char kWebUsageText[];
extern const char kWebVersionText[];
