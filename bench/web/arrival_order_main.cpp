// taveno-web with its command queue in plain arrival order, as it was before
// the turns were fair: the fairness benchmark's comparison, never shipped.
#include <csignal>

#include "programs/client/PosixPlatform.h"
#include "programs/client/ProgramStart.h"
#include "programs/web/WebMain.h"
#include "settings/Pbkdf2_openssl.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  PosixPlatform platform;
  OpensslRandom random;
  return RunWeb(ProgramArguments(argc, argv), ProgramEnvironment(), platform, random, CommandTurns::kArrivalOrder);
}
