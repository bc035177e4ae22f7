#pragma once
// The client connection: accepting one client at a time, the receive loop,
// the login and the hand-over of the logged-in client's messages to the host.
#include <cstdint>
#include <string>
#include <string_view>

#include "link/ClientEndpoint.h"
#include "link/DebugLog.h"
#include "link/EventPump.h"
#include "link/HostLink.h"
#include "link/LoginThrottle.h"
#include "link/ModuleState.h"
#include "link/Timers.h"
#include "settings/PasswordForm.h"

class ClientLink : public ClientEndpointEvents {
 public:
  ClientLink(ModuleState& state, ClientEndpoint& winsock1, EventPump& pump, Timers& timers,
             const DebugLog& log, HostLink& hostLink, const Pbkdf2Sha256& kdf)
      : state_(state), winsock1_(winsock1), pump_(pump), timers_(timers), log_(log),
        hostLink_(hostLink), kdf_(kdf) {}

  // Sets LocalPort and listens; a port that cannot be opened is logged and
  // tried again at each watchdog tick.
  void StartListening();
  void WatchdogTick();
  // Closes the endpoint for good: nothing is accepted or read after this.
  void Shutdown();

  void Winsock1_ConnectionRequest(RequestId request) override;
  void Winsock1_DataArrival() override;
  void Winsock1_Close() override;
  void Winsock1_Error(int number) override;
  void TimerFired(TimerId id);

  void HandleNetMessage(std::string_view message);

 private:
  void Listen();
  void ReceiveLoop();
  bool PasswordAccepted(const std::string& value) const;
  void Reply(std::string_view text);
  void PauseReading(std::uint32_t ms);
  void EndConnection();

  ModuleState& state_;
  ClientEndpoint& winsock1_;
  EventPump& pump_;
  Timers& timers_;
  const DebugLog& log_;
  HostLink& hostLink_;
  const Pbkdf2Sha256& kdf_;

  LoginThrottle throttle_;
  std::string peer_;
  bool readingPaused_ = false;
  bool shutDown_ = false;
  // Changes with every accepted connection and at shutdown, so that a receive
  // loop stops when a nested handler has replaced what it was working on.
  std::uint64_t generation_ = 0;
};
