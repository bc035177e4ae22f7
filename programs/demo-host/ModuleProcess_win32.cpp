#include "programs/demo-host/ModuleProcess_win32.h"

#include "settings/Init.h"
#include "settings/Settings.h"

bool WriteModuleIni(HWND mailbox, std::string& error) {
  InitPaths();
  // Lyrabel makes its folders at installation; a first start here may not
  // find them yet.
  CreateDirectoryA(sBasePath.c_str(), nullptr);
  CreateDirectoryA(sModulePath.c_str(), nullptr);
  const std::string handle = std::to_string(static_cast<long long>(reinterpret_cast<INT_PTR>(mailbox)));
  WriteAppCommPort(handle);
  if (ReadAppCommPort() != handle) {
    error = "cannot write " + ModuleIniFilePath();
    return false;
  }
  return true;
}

std::string ModuleBesideProgram() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string file(path, length);
  return file.substr(0, file.find_last_of('\\') + 1) + "Taveno.exe";
}

ModuleProcess::~ModuleProcess() {
  if (process_) CloseHandle(process_);
}

bool ModuleProcess::Start(const std::string& path, std::string& error) {
  std::string commandLine = "\"" + path + "\" /Mod";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // No standard handles of ours: a script reading the player's output must
  // see its end when the player ends, whatever the module does.
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    const DWORD code = GetLastError();
    error = "cannot start " + path + " (error " + std::to_string(code) + ")";
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
      error += ": not found; give its path on the command line";
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  pid_ = info.dwProcessId;
  return true;
}

std::optional<DWORD> ModuleProcess::Ended() {
  if (!process_ || WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  CloseHandle(process_);
  process_ = nullptr;
  return code;
}
