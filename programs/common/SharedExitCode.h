#pragma once
// The exit codes that taveno-client and taveno-web give the same meaning, so
// a script that runs either tells these causes apart alike. Each program's
// own list (ClientExitCode, WebExitCode) starts from these.

enum SharedExitCode : int {
  kSharedExitOk = 0,
  kSharedExitFailure = 1,       // a local failure the message names (no socket, no terminal)
  kSharedExitUsage = 2,         // the command line, TAVENO_* or the password file
  kSharedExitHostNotFound = 3,  // the module's host name has no address
};
