#pragma once
// taveno-web's exit codes, one per cause; keep them in step with
// docs/web.md and the --help text. Those it shares with taveno-client mean
// the same.

enum WebExitCode : int {
  kWebExitStopped = 0,       // stopped with Ctrl-C or a termination signal
  kWebExitFailure = 1,       // a local failure the message names
  kWebExitUsage = 2,         // the command line, TAVENO_*, the password or buttons file
  kWebExitHostNotFound = 3,  // the module's host name has no address
  kWebExitCannotListen = 4,  // the browsers' address is in use or not this PC's
};
