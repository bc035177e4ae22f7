// taveno-web on Linux: see docs/web.md.
#include <csignal>

#include "programs/client/PosixPlatform.h"
#include "programs/client/ProgramStart.h"
#include "programs/web/WebMain.h"
#include "settings/Pbkdf2_openssl.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a browser gone mid-write is an error code, not the end
  PosixPlatform platform;
  OpensslRandom random;
  OpensslPbkdf2 kdf;
  return RunWeb(ProgramArguments(argc, argv), ProgramEnvironment(), platform, random, kdf);
}
