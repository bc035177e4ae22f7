#pragma once
// The client's system on Linux and other POSIX systems: BSD sockets and poll,
// over the console that taveno-web uses too.
#include "programs/client/ClientPlatform.h"
#include "programs/common/PosixConsole.h"

class PosixPlatform final : public ClientPlatformWith<PosixConsole> {
 public:
  PosixPlatform() = default;
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  ConnectOutcome Connect(const std::string& host, std::uint16_t port, std::uint32_t timeoutMs) override;
  bool Send(std::string_view bytes) override;
  WaitResult Wait(std::uint32_t timeoutMs, bool watchInput) override;
  std::uint64_t NowMs() override;

 private:
  void Disconnect();
  int socket_ = -1;
};
