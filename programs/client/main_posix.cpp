// taveno-client on Linux: see docs/client.md.
#include <cstdlib>

#include "programs/client/PosixPlatform.h"
#include "programs/client/Session.h"

namespace {

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const Environment environment{Variable("TAVENO_HOST"), Variable("TAVENO_PORT"), Variable("TAVENO_PASSWORD")};
  PosixPlatform platform;
  return RunClient(args, environment, platform);
}
