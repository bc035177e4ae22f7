#pragma once
// What taveno-client and taveno-web need of their system beside the network:
// standard output and error, the terminal for the password, and files.
// PosixConsole and Win32Console implement it; tests hand in a fake.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class ProgramConsole {
 public:
  virtual ~ProgramConsole() = default;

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
