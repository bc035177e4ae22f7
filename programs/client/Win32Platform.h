#pragma once
// The client's system on Windows: Winsock 2 and a thread that reads standard
// input (a console or a pipe cannot be waited on together with a socket
// otherwise), over the console that taveno-web uses too.
#include <winsock2.h>

#include <memory>

#include "programs/client/ClientPlatform.h"
#include "programs/common/Win32Console.h"

class Win32Platform final : public ClientPlatformWith<Win32Console> {
 public:
  Win32Platform();
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  ConnectOutcome Connect(const std::string& host, std::uint16_t port, std::uint32_t timeoutMs) override;
  bool Send(std::string_view bytes) override;
  WaitResult Wait(std::uint32_t timeoutMs, bool watchInput) override;
  std::uint64_t NowMs() override;

  struct InputQueue;

 private:
  void Disconnect();
  std::shared_ptr<InputQueue> Input();

  bool winsockStarted_ = false;
  SOCKET socket_ = INVALID_SOCKET;
  WSAEVENT socketEvent_ = WSA_INVALID_EVENT;
  std::shared_ptr<InputQueue> input_;  // made at the first wait for input
};
