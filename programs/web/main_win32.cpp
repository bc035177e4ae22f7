// taveno-web on Windows, a console program: see docs/web.md.
#include "programs/client/ProgramStart.h"
#include "programs/client/Win32Platform.h"
#include "programs/web/WebMain.h"
#include "settings/Pbkdf2_win32.h"

int main(int argc, char** argv) {
  Win32Platform platform;
  BcryptRandom random;
  BcryptPbkdf2 kdf;
  return RunWeb(ProgramArguments(argc, argv), ProgramEnvironment(), platform, random, kdf);
}
