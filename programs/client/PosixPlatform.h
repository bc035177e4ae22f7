#pragma once
// The client's system on Linux and other POSIX systems: BSD sockets and poll,
// over the console that taveno-web uses too.
#include "programs/client/ClientPlatform.h"
#include "programs/common/PosixConsole.h"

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

  void PrintLine(std::string_view text, bool raw) override { console_.PrintLine(text, raw); }
  void PrintError(std::string_view line) override { console_.PrintError(line); }
  bool InputIsTerminal() override { return console_.InputIsTerminal(); }
  std::optional<std::string> AskPassword(std::string_view prompt) override { return console_.AskPassword(prompt); }
  std::optional<std::string> ReadFileStart(const std::string& path, std::size_t limit, std::string* error) override {
    return console_.ReadFileStart(path, limit, error);
  }

 private:
  void Disconnect();
  PosixConsole console_;
  int socket_ = -1;
};
