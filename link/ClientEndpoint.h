#pragma once
// The TCP server endpoint as the client link sees it: one socket used in turn
// for listening and for the one connection, with the surface of the classic
// Winsock control. The platform implements it; tests hand in a fake.
#include <cstdint>
#include <string>
#include <string_view>

// Values of State, numbered as the Winsock control numbers them.
enum EndpointState : int {
  kStateClosed = 0,
  kStateListening = 2,
  kStateConnected = 7,
  kStateError = 9,
};

// The endpoint numbers each socket it holds: the listener when it opens,
// a connection when its request is announced (the request's number stays
// the connection's). Numbers are never used twice and never 0, so an event
// raised for a socket that has gone since can be told from one of the
// socket held now: that is the one rule for stale events.
using SocketId = std::intptr_t;
using RequestId = SocketId;

// What Listen found.
enum class ListenFailure {
  None,         // listening
  NotATcpPort,  // LocalPort is outside 1 to 65535
  PortInUse,    // another program holds the port, or may not share it
  Other,        // any other failure of the socket layer
};

struct ListenResult {
  ListenFailure failure = ListenFailure::None;
  int winsockError = 0;  // the socket layer's error number; 0 when it gave none
  SocketId listener = 0;  // the listener's number while listening
  bool Listening() const { return failure == ListenFailure::None; }
};

// No method raises an event: what a method finds or starts (a failed send, a
// read after Thaw) is raised later from the event loop, because the caller may
// be in the middle of a handler.
class ClientEndpoint {
 public:
  virtual ~ClientEndpoint() = default;
  virtual void SetLocalPort(std::int32_t port) = 0;
  virtual int State() const = 0;
  // Opens the listener on LocalPort.
  virtual ListenResult Listen() = 0;
  // Takes over the waiting connection that ConnectionRequest announced.
  virtual void Accept(RequestId request) = 0;
  // Closes the listener and the connection, whichever is open.
  virtual void Close() = 0;
  // Stops handing over what the client sends: no DataArrival comes, and the
  // bytes wait, until Thaw. A connection starts thawed. Its peer's close or
  // reset is raised all the same, at once, and what waited goes with it.
  virtual void Freeze() = 0;
  // Reads again: what waited comes in a DataArrival from the event loop.
  virtual void Thaw() = 0;
  // Queues bytes for the connection; never truncates or reorders. Does
  // nothing when no client is connected.
  virtual void SendData(std::string_view bytes) = 0;
  // Dotted address of the connected peer, empty when none.
  virtual std::string RemoteHostIP() const = 0;
};

// The endpoint's events, raised on the UI thread from the event loop, each
// with the number of the socket it was raised for: the connection, or for an
// Error also the listener.
class ClientEndpointEvents {
 public:
  virtual ~ClientEndpointEvents() = default;
  virtual void Winsock1_ConnectionRequest(RequestId request) = 0;
  // bytes: what was read, never empty; the handler takes them over.
  virtual void Winsock1_DataArrival(SocketId connection, std::string bytes) = 0;
  virtual void Winsock1_Close(SocketId connection) = 0;
  virtual void Winsock1_Error(SocketId socket, int number) = 0;
};
