// taveno-client on Linux: see docs/client.md.
#include "programs/client/PosixPlatform.h"
#include "programs/client/Session.h"
#include "programs/common/ProgramStart.h"

int main(int argc, char** argv) {
  PosixPlatform platform;
  return RunClient(ProgramArguments(argc, argv), ProgramEnvironment(), platform);
}
