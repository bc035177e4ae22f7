#pragma once
// The network side of taveno-web on Boost.Beast and Boost.Asio, in one
// thread: the listening socket, the browsers' HTTP requests and WebSockets,
// the TCP connection to the module, the timer, Ctrl-C. It only carries bytes
// and events to the Bridge, which decides everything.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "programs/web/Bridge.h"

struct ServerSetup {
  std::string moduleHost;
  std::uint16_t modulePort = 0;
  std::string listenAddress;
  std::uint16_t listenPort = 0;
  std::function<void(const std::string&)> print;       // standard output
  std::function<void(const std::string&)> printError;  // standard error
  // For a program that runs the server on a thread of its own: called on
  // that thread with the module's state at the start and at each change, and
  // whether the last try to reach the module failed (nothing listens there,
  // or it did not answer) since it was last reached.
  std::function<void(ModuleLinkState, bool unreachable)> onState;
  // Whether Ctrl-C and termination signals stop it (a console program).
  bool stopOnSignals = true;
};

// Ends a RunWebServer from any thread: a Stop before the run has started
// makes it return at once.
class ServerStopper {
 public:
  void Stop();

 private:
  friend int RunWebServer(const ServerSetup&, BridgeSetup, const RandomSource&, const Pbkdf2Sha256&, ServerStopper*);
  std::mutex mutex_;
  bool stopped_ = false;
  std::function<void()> stopLoop_;  // set while the loop runs
};

// Runs until Ctrl-C or a termination signal, or until stopper->Stop(); one
// of WebExitCode. The bridge's host names get this PC's own added.
int RunWebServer(const ServerSetup& server, BridgeSetup bridge, const RandomSource& random, const Pbkdf2Sha256& kdf,
                 ServerStopper* stopper = nullptr);
