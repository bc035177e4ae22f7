#pragma once
// The network side of taveno-web on Boost.Beast and Boost.Asio, in one
// thread: the listening socket, the browsers' HTTP requests and WebSockets,
// the TCP connection to the module, the timer, Ctrl-C. It only carries bytes
// and events to the Bridge, which decides everything.
#include <cstdint>
#include <functional>
#include <string>

#include "programs/web/Bridge.h"

struct ServerSetup {
  std::string moduleHost;
  std::uint16_t modulePort = 0;
  std::string listenAddress;
  std::uint16_t listenPort = 0;
  std::function<void(const std::string&)> print;       // standard output
  std::function<void(const std::string&)> printError;  // standard error
};

// Runs until Ctrl-C or a termination signal; one of WebExitCode. The
// bridge's host names get this PC's own added.
int RunWebServer(const ServerSetup& server, BridgeSetup bridge, const RandomSource& random, const Pbkdf2Sha256& kdf);
