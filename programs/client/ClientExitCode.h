#pragma once
// taveno-client's exit codes, one per cause. Scripts rely on them: keep them
// stable and in step with docs/client.md and the --help text.
#include "programs/common/SharedExitCode.h"

enum ClientExitCode : int {
  kExitOk = kSharedExitOk,
  kExitFailure = kSharedExitFailure,
  kExitUsage = kSharedExitUsage,
  kExitHostNotFound = kSharedExitHostNotFound,
  kExitRefused = 4,         // nothing listens on the port
  kExitNoAnswer = 5,        // the connection or the answers did not come in time
  kExitWrongPassword = 6,
  kExitModuleEnded = 7,     // "AppClose": the player ended the module
  kExitTooLong = 8,         // a text longer than a frame can hold
  kExitConnectionLost = 9,  // the connection ended without "AppClose"
};
