#pragma once
// What the client needs of its system: one TCP connection, standard input
// and a clock, beside the console and files that it shares with taveno-web.
// The POSIX and the Win32 builds each implement it; tests hand in a fake.
#include <cstdint>
#include <string>
#include <string_view>

#include "programs/common/ProgramConsole.h"

enum class ConnectResult { kConnected, kHostNotFound, kRefused, kTimedOut, kUnreachable, kFailed };

struct ConnectOutcome {
  ConnectResult result = ConnectResult::kFailed;
  std::string detail;  // the system's words for a failure
};

struct WaitResult {
  enum Kind {
    kTimeout,
    kReceived,   // bytes from the module
    kClosed,     // the module closed the connection
    kInput,      // bytes of standard input
    kInputEnd,   // standard input has ended
    kFailed,     // the connection failed; detail in bytes
  } kind = kTimeout;
  std::string bytes;
};

class ClientPlatform : public ProgramConsole {
 public:

  // Looks host up and connects to its first address that answers within
  // timeoutMs. A connection made before is closed first.
  virtual ConnectOutcome Connect(const std::string& host, std::uint16_t port, std::uint32_t timeoutMs) = 0;
  // Sends all bytes; false when the connection is gone.
  virtual bool Send(std::string_view bytes) = 0;
  // Waits up to timeoutMs for bytes from the connection and, with
  // watchInput, from standard input; without a connection only for input or
  // the time.
  virtual WaitResult Wait(std::uint32_t timeoutMs, bool watchInput) = 0;
  virtual std::uint64_t NowMs() = 0;
};

// A ClientPlatform whose console and files are those of Console, which
// taveno-web uses alone.
template <class Console>
class ClientPlatformWith : public ClientPlatform {
 public:
  void PrintLine(std::string_view text, bool raw) override { console_.PrintLine(text, raw); }
  void PrintError(std::string_view line) override { console_.PrintError(line); }
  bool InputIsTerminal() override { return console_.InputIsTerminal(); }
  std::optional<std::string> AskPassword(std::string_view prompt) override { return console_.AskPassword(prompt); }
  std::optional<std::string> ReadFileStart(const std::string& path, std::size_t limit, std::string* error) override {
    return console_.ReadFileStart(path, limit, error);
  }

 private:
  Console console_;
};
