#pragma once
// taveno-client's exit codes, one per cause. Scripts rely on them: keep them
// stable and in step with docs/client.md and the --help text.

enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,         // a local failure the message names (no socket, no terminal)
  kExitUsage = 2,           // the command line, TAVENO_* or the password file
  kExitHostNotFound = 3,
  kExitRefused = 4,         // nothing listens on the port
  kExitNoAnswer = 5,        // the connection or the answers did not come in time
  kExitWrongPassword = 6,
  kExitModuleEnded = 7,     // "AppClose": the player ended the module
  kExitTooLong = 8,         // a text longer than a frame can hold
  kExitConnectionLost = 9,  // the connection ended without "AppClose"
};
