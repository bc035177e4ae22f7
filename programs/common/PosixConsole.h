#pragma once
// The console and files on Linux and other POSIX systems: the standard
// streams, termios for the password, open and read.
#include "programs/common/ProgramConsole.h"

class PosixConsole final : public ProgramConsole {
 public:
  void PrintLine(std::string_view text, bool raw) override;
  void PrintError(std::string_view line) override;
  bool InputIsTerminal() override;
  std::optional<std::string> AskPassword(std::string_view prompt) override;
  std::optional<std::string> ReadFileStart(const std::string& path, std::size_t limit, std::string* error) override;
};
