#pragma once
// What the host side asks of the client connection, and all it may ask.
// ClientLink is the one implementation; see its header for what can run
// nested inside these calls.
#include <string_view>

class ClientForHost {
 public:
  virtual ~ClientForHost() = default;
  // A client is connected and has logged in.
  virtual bool ClientLoggedIn() const = 0;
  // Frames the text, sends it and runs one pass of the event loop.
  virtual void SendToClient(std::string_view text) = 0;
};
