// taveno-web on Linux: see docs/web.md.
#include <csignal>

#include "programs/common/PosixConsole.h"
#include "programs/common/ProgramStart.h"
#include "programs/web/WebMain.h"
#include "settings/Pbkdf2_openssl.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a browser gone mid-write is an error code, not the end
  PosixConsole console;
  OpensslRandom random;
  OpensslPbkdf2 kdf;
  return RunWeb(ProgramArguments(argc, argv), ProgramEnvironment(), console, random, kdf);
}
