#pragma once
// The module as the demo player runs it: Module.ini with the mailbox's
// handle, then Taveno.exe started with "/Mod".
#include <windows.h>

#include <optional>
#include <string>

// Writes AppCommPort into Module.ini of the module folder, making the folder
// when it is missing; false with error set when the file cannot be written.
bool WriteModuleIni(HWND mailbox, std::string& error);

// Taveno.exe in the demo player's own folder.
std::string ModuleBesideProgram();

class ModuleProcess {
 public:
  ModuleProcess() = default;
  ~ModuleProcess();
  ModuleProcess(const ModuleProcess&) = delete;
  ModuleProcess& operator=(const ModuleProcess&) = delete;

  // Starts path with "/Mod"; false with error set when it cannot start.
  bool Start(const std::string& path, std::string& error);
  // Null before the start and once the end has been noted.
  HANDLE Handle() const { return process_; }
  DWORD Pid() const { return pid_; }
  // The exit code once the process has ended; closes its handle then.
  std::optional<DWORD> Ended();

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};
