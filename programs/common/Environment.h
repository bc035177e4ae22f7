#pragma once
// The TAVENO_ variables that taveno-client and taveno-web read; unset ones
// are empty optionals.
#include <optional>
#include <string>

struct Environment {
  std::optional<std::string> host;      // TAVENO_HOST
  std::optional<std::string> port;      // TAVENO_PORT
  std::optional<std::string> password;  // TAVENO_PASSWORD
};
