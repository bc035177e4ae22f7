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
  void Winsock1_DataArrival(SocketId connection) override;
  void Winsock1_Close(SocketId connection) override;
  void Winsock1_Error(SocketId socket, int number) override;
  void TimerFired(TimerId id);

  void HandleNetMessage(std::string_view message);

 private:
  void Listen();
  void ReceiveLoop();
  bool PasswordAccepted(const std::string& value) const;
  void Reply(std::string_view text);
  void PauseReading(std::uint32_t ms);
  // The login deadline counts the time the module reads the connection:
  // it stops during a pause of reading and goes on where it stopped.
  void RunLoginClock();
  void StopLoginClock();
  bool IsCurrent(SocketId connection) const { return connection != 0 && connection == connection_; }
  // The module ends the connection for what it did: nothing more of what
  // it sent is handled.
  void Drop(const std::string& why);
  // Back to listening; a receive loop working on the connection stops.
  void EndConnection();

  ModuleState& state_;
  ClientEndpoint& winsock1_;
  EventPump& pump_;
  Timers& timers_;
  const DebugLog& log_;
  HostLink& hostLink_;
  const Pbkdf2Sha256& kdf_;

  LoginThrottle throttle_;
  // The endpoint's numbers of the listener and of the connection the link
  // holds, 0 for none. Events for any other socket are stale: a nested
  // handler or the event loop has ended what they were raised for.
  SocketId listener_ = 0;
  SocketId connection_ = 0;
  // The connection a receive loop is running for, 0 for none.
  SocketId receivingFrom_ = 0;
  std::string peer_;
  bool readingPaused_ = false;
  bool shutDown_ = false;
  std::uint32_t loginReadingLeftMs_ = 0;
  std::uint64_t loginClockStartMs_ = 0;
};
