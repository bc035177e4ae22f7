#pragma once
// The client connection, and its one owner: accepting one client at a time,
// the receive loop, the login, the hand-over of the logged-in client's
// messages to the host, and every send to the client. The logged-in flag,
// the receive buffer and the send-then-pump live here and nowhere else; the
// host side asks through ClientForHost.
//
// Where handlers run nested, and what each may touch then
// ---------------------------------------------------------
// One thread; handlers run one at a time, each to its end, except at two
// kinds of points:
//
//   (a) The pass of the event loop after each send to the client
//       (SendToClient: a login answer, a host text, "AppClose"). Any event
//       waiting can run there: the endpoint's DataArrival, Close, Error and
//       ConnectionRequest, the timers (watchdog, login deadline and lifetime,
//       end of a read pause) and AppComm's Change.
//   (b) The two waits of HostLink::SendAppComm, the query of the host's box
//       and the write into it. Only messages other threads send run there:
//       AppComm's Change, when the host writes its answer meanwhile, and
//       through the send it makes, everything of (a).
//
// So inside a receive loop, in the middle of one message, these may run:
//   - DataArrival for the same connection only adds its bytes to sNetBuffer
//     (and may end the connection for the bound). It never takes frames: the
//     running loop takes them in turn, so no command overtakes the one in
//     hand.
//   - Close, Error, a drop, the login deadline or lifetime and the watchdog
//     end the connection: connection_ changes, sNetBuffer is emptied, and
//     the loop stops after the message in hand. A command whose connection
//     ended while the host's box was asked is not written. Nothing more of
//     an ended connection is checked, answered or handed on.
//   - ConnectionRequest can come only once the old connection has ended; the
//     new one starts with bLoggedIn false, an empty buffer and its address's
//     pause, and a loop of its own.
//   - The end of a read pause clears the pause and thaws the endpoint; a
//     loop that is running goes on, and what waited in the socket comes in a
//     later DataArrival.
//   - AppComm's Change reads ClientLoggedIn() and sends through SendToClient
//     (one more pass, nested again). "AppClose" ends the module
//     (Einstellungen::EndModule): its gate closes first, then Shutdown ends
//     the connection as above, sends a logged-in client "AppClose" without
//     a pass, and closes the endpoint for good.
// After each message the loop checks only that its connection is still the
// one held and that reading does not pause. Once the module has ended,
// Einstellungen lets no event through, connection_ is 0 and sNetBuffer empty
// for good.
#include <cstdint>
#include <string>
#include <string_view>

#include "link/ClientEndpoint.h"
#include "link/ClientForHost.h"
#include "link/DebugLog.h"
#include "link/EventPump.h"
#include "link/Framing.h"
#include "link/HostLink.h"
#include "link/LoginThrottle.h"
#include "link/Timers.h"
#include "settings/PasswordForm.h"

class ClientLink : public ClientEndpointEvents, public ClientForHost {
 public:
  ClientLink(ClientEndpoint& winsock1, EventPump& pump, Timers& timers, const DebugLog& log, HostLink& hostLink,
             const Pbkdf2Sha256& kdf)
      : winsock1_(winsock1), pump_(pump), timers_(timers), log_(log), hostLink_(hostLink), kdf_(kdf) {}

  // With the port and the password's stored form read at start-up: sets
  // LocalPort and listens; a port that cannot be opened is logged and tried
  // again at each watchdog tick.
  void Start(std::int32_t lClientPort, std::string sPassword);
  void WatchdogTick();
  // Who is told when the link ends.
  enum class Farewell { None, AppClose };
  // Ends the connection and closes the endpoint for good: nothing is
  // accepted, read or handed on after this. With Farewell::AppClose a
  // logged-in client gets "AppClose" first, with no pass of the event loop.
  void Shutdown(Farewell farewell);

  void Winsock1_ConnectionRequest(RequestId request) override;
  void Winsock1_DataArrival(SocketId connection, std::string bytes) override;
  void Winsock1_Close(SocketId connection) override;
  void Winsock1_Error(SocketId socket, int number) override;
  void TimerFired(TimerId id);

  // What the host side asks.
  bool ClientLoggedIn() const override;
  void SendToClient(std::string_view text) override;

  // The state, for reading.
  bool LoggedIn() const { return bLoggedIn; }
  const NetBuffer& ReceiveBuffer() const { return sNetBuffer; }

 private:
  void Listen();
  void ReceiveLoop();
  // What the connection may hold once a loop has taken what it can: more
  // ends it.
  void EnforceBounds(SocketId connection);
  // Logs, frames and sends text; false when it is too long for a frame.
  bool Send(std::string_view text);
  void HandleNetMessage(std::string_view message);
  bool PasswordAccepted(std::string& value) const;
  void PauseReading(std::uint32_t ms);
  // The login deadline counts the time the module reads the connection:
  // it stops during a pause of reading and goes on where it stopped.
  void RunLoginClock();
  void StopLoginClock();
  bool IsCurrent(SocketId connection) const { return connection != 0 && connection == connection_; }
  // The module ends the connection for what it did.
  void Drop(const std::string& why);
  // Nothing more of the connection is handled; back to listening.
  void EndConnection();
  // The connection's state goes, the endpoint is left as it is.
  void ForgetConnection();

  ClientEndpoint& winsock1_;
  EventPump& pump_;
  Timers& timers_;
  const DebugLog& log_;
  HostLink& hostLink_;
  const Pbkdf2Sha256& kdf_;

  // False at start and whenever a connection is accepted; true once its
  // client has sent a matching password.
  bool bLoggedIn = false;
  // Client bytes not yet taken out as frames; emptied when a connection is
  // accepted and when it ends.
  NetBuffer sNetBuffer;

  // Given at Start.
  std::int32_t lClientPort_ = 0;
  std::string sPassword_;  // in its stored form

  LoginThrottle throttle_;
  // The endpoint's numbers of the listener and of the connection held, 0 for
  // none. Numbers are never used twice, so an event for any other socket is
  // stale, and a loop whose connection is no longer connection_ knows that
  // it has ended.
  SocketId listener_ = 0;
  SocketId connection_ = 0;
  // The connection a receive loop runs for, 0 for none.
  SocketId receivingFrom_ = 0;
  std::string peer_;
  // What a connection that has not logged in sent since its last login
  // message and that was no login: noise, other frames (kMaxBytesBeforeLogin,
  // with the unfinished frame in sNetBuffer).
  std::size_t bytesWithoutLogin_ = 0;
  // Reading pauses after wrong passwords; the endpoint is frozen meanwhile.
  bool readingPaused_ = false;
  std::uint32_t loginReadingLeftMs_ = 0;
  std::uint64_t loginClockStartMs_ = 0;
};
