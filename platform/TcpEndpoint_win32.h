#pragma once
// Winsock1: the TCP server endpoint on Winsock 2, notified through window
// messages, so its events arrive on the UI thread from the event loop.
#include <windows.h>

#include "link/ClientEndpoint.h"

class TcpEndpoint : public ClientEndpoint {
 public:
  TcpEndpoint(HINSTANCE instance, ClientEndpointEvents& events);
  ~TcpEndpoint() override;
  TcpEndpoint(const TcpEndpoint&) = delete;
  TcpEndpoint& operator=(const TcpEndpoint&) = delete;

  void SetLocalPort(std::int32_t port) override { localPort_ = port; }
  int State() const override;
  bool Listen() override;
  void Accept(RequestId request) override;
  void Close() override;
  std::string GetData() override;
  void SendData(std::string_view bytes) override;
  std::string RemoteHostIP() const override;

 private:
  ClientEndpointEvents& events_;
  std::int32_t localPort_ = 0;
};
