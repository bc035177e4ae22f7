#pragma once
// The client's system on Linux and other POSIX systems: BSD sockets, poll,
// termios.
#include "programs/client/ClientPlatform.h"

class PosixPlatform final : public ClientPlatform {
 public:
  PosixPlatform() = default;
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  ConnectOutcome Connect(const std::string& host, std::uint16_t port, std::uint32_t timeoutMs) override;
  bool Send(std::string_view bytes) override;
  WaitResult Wait(std::uint32_t timeoutMs, bool watchInput) override;
  std::uint64_t NowMs() override;
  void PrintLine(std::string_view text, bool raw) override;
  void PrintError(std::string_view line) override;
  bool InputIsTerminal() override;
  std::optional<std::string> AskPassword(std::string_view prompt) override;
  std::optional<std::string> ReadFileStart(const std::string& path, std::size_t limit, std::string* error) override;

 private:
  void Disconnect();
  int socket_ = -1;
};
