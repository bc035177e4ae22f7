// taveno-client on Windows, a console program: see docs/client.md.
#include "programs/client/Session.h"
#include "programs/client/Win32Platform.h"
#include "programs/common/ProgramStart.h"

int main(int argc, char** argv) {
  Win32Platform platform;
  return RunClient(ProgramArguments(argc, argv), ProgramEnvironment(), platform);
}
