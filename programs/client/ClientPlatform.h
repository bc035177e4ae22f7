#pragma once
// What the client needs of its system: one TCP connection, standard input,
// output and error, the terminal for the password, files and a clock. The
// POSIX and the Win32 builds each implement it; tests hand in a fake.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

class ClientPlatform {
 public:
  virtual ~ClientPlatform() = default;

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

  // One line on standard output, its line end added. Without raw the text is
  // UTF-8 and the console shows its characters; with raw the bytes go out
  // unchanged.
  virtual void PrintLine(std::string_view text, bool raw) = 0;
  // One line on standard error, UTF-8.
  virtual void PrintError(std::string_view line) = 0;

  virtual bool InputIsTerminal() = 0;
  // Asks on the terminal with the echo off; nothing when that fails. The
  // answer is UTF-8 without its line end.
  virtual std::optional<std::string> AskPassword(std::string_view prompt) = 0;
  // The first bytes of a file, up to limit; nothing and error set when it
  // cannot be read.
  virtual std::optional<std::string> ReadFileStart(const std::string& path, std::size_t limit,
                                                   std::string* error) = 0;
};
