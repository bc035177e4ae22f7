// taveno-web on Linux: see docs/web.md.
#include <csignal>
#include <cstdlib>

#include "programs/client/PosixPlatform.h"
#include "programs/web/WebMain.h"
#include "settings/Pbkdf2_openssl.h"

namespace {

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a browser gone mid-write is an error code, not the end
  const std::vector<std::string> args(argv + 1, argv + argc);
  const WebEnvironment environment{Variable("TAVENO_HOST"), Variable("TAVENO_PORT"), Variable("TAVENO_PASSWORD")};
  PosixPlatform platform;
  OpensslRandom random;
  return RunWeb(args, environment, platform, random);
}
