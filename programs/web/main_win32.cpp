// taveno-web on Windows, a console program: see docs/web.md.
#include "programs/common/ProgramStart.h"
#include "programs/common/Win32Console.h"
#include "programs/web/WebMain.h"
#include "settings/Pbkdf2_win32.h"

int main(int argc, char** argv) {
  Win32Console console;
  BcryptRandom random;
  BcryptPbkdf2 kdf;
  return RunWeb(ProgramArguments(argc, argv), ProgramEnvironment(), console, random, kdf);
}
