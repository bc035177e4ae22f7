// taveno-web with its command queue in plain arrival order, as it was before
// the turns were fair: the fairness benchmark's comparison, never shipped.
#include <csignal>

#include "programs/common/PosixConsole.h"
#include "programs/common/ProgramStart.h"
#include "programs/web/WebMain.h"
#include "settings/Pbkdf2_openssl.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  PosixConsole console;
  OpensslRandom random;
  OpensslPbkdf2 kdf;
  return RunWeb(ProgramArguments(argc, argv), ProgramEnvironment(), console, random, kdf,
                CommandTurns::kArrivalOrder);
}
