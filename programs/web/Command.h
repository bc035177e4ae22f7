#pragma once
// A browser's command for the player, on its way to the module.
#include <cstdint>
#include <string>

// Who asked for a command, so that its outcome reaches that browser.
struct CommandOrigin {
  std::uint64_t browser = 0;
  std::string id;      // the browser's "id" as JSON text; empty when it gave none
  std::string sender;  // whose turn it takes in the queue: the browser's session
};

struct Command {
  CommandOrigin origin;
  std::string text;  // Windows-1252
};
