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

using RequestId = std::intptr_t;

class ClientEndpoint {
 public:
  virtual ~ClientEndpoint() = default;
  virtual void SetLocalPort(std::int32_t port) = 0;
  virtual int State() const = 0;
  // Opens the listener on LocalPort; false when the port cannot be opened.
  virtual bool Listen() = 0;
  // Takes over the waiting connection that ConnectionRequest announced.
  virtual void Accept(RequestId request) = 0;
  // Closes the listener and the connection, whichever is open.
  virtual void Close() = 0;
  // All bytes waiting on the connection (empty when none).
  virtual std::string GetData() = 0;
  // Queues bytes for the connection; never truncates or reorders. Does
  // nothing when no client is connected.
  virtual void SendData(std::string_view bytes) = 0;
  // Dotted address of the connected peer, empty when none.
  virtual std::string RemoteHostIP() const = 0;
};

// The endpoint's events, raised on the UI thread from the event loop.
class ClientEndpointEvents {
 public:
  virtual ~ClientEndpointEvents() = default;
  virtual void Winsock1_ConnectionRequest(RequestId request) = 0;
  virtual void Winsock1_DataArrival() = 0;
  virtual void Winsock1_Close() = 0;
  virtual void Winsock1_Error(int number) = 0;
};
