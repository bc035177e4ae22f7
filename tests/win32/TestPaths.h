#pragma once
// Where the Windows tests find the programs they start: beside themselves.
#include <windows.h>

#include <string>

inline std::string ProgramFolder() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  return folder.substr(0, folder.find_last_of('\\'));
}

inline std::string TavenoExePath() { return ProgramFolder() + "\\Taveno.exe"; }
inline std::string TestHostExePath() { return ProgramFolder() + "\\TestHost.exe"; }
