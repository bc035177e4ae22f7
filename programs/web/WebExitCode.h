#pragma once
// taveno-web's exit codes, one per cause; keep them in step with
// docs/web.md and the --help text.
#include "programs/common/SharedExitCode.h"

enum WebExitCode : int {
  kWebExitStopped = kSharedExitOk,  // stopped with Ctrl-C or a termination signal
  kWebExitFailure = kSharedExitFailure,
  kWebExitUsage = kSharedExitUsage,  // also the buttons file
  kWebExitHostNotFound = kSharedExitHostNotFound,
  kWebExitCannotListen = 4,  // the browsers' address is in use or not this PC's
};
