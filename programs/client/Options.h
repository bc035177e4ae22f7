#pragma once
// taveno-client's command line and environment.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programs/common/Environment.h"

struct Options {
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> passwordFile;
  // Quiet that ends a session once everything is sent, in ms.
  std::uint32_t waitMs = 0;
  // Texts after which the session ends; 0: no such limit.
  std::uint32_t count = 0;
  bool raw = false;
  // None: an interactive session on standard input.
  std::vector<std::string> commands;
};

struct ParsedArguments {
  enum Outcome { kRun, kHelp, kVersion, kUsageError } outcome = kRun;
  Options options;
  std::string error;  // kUsageError: what is wrong, in one line
};

// args without the program's name.
ParsedArguments ParseArguments(const std::vector<std::string>& args, const Environment& environment);

// The text of --help.
extern const char kUsageText[];
// The text of --version.
extern const char kVersionText[];
