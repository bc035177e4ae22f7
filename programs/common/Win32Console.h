#pragma once
// The console and files on Windows: the console through its wide calls, and
// files and pipes as bytes. Texts are UTF-8 inside and UTF-16 only at the
// wide calls.
#include <windows.h>

#include "programs/common/ProgramConsole.h"

class Win32Console final : public ProgramConsole {
 public:
  void PrintLine(std::string_view text, bool raw) override;
  void PrintError(std::string_view line) override;
  bool InputIsTerminal() override;
  std::optional<std::string> AskPassword(std::string_view prompt) override;
  std::optional<std::string> ReadFileStart(const std::string& path, std::size_t limit, std::string* error) override;
};

// Whether a standard handle is a console, not a file or a pipe.
bool IsConsoleHandle(HANDLE handle);
