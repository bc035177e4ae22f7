// The command line and the environment are read as wide texts, so characters
// outside the ANSI code page arrive intact.
#include "programs/common/ProgramStart.h"

#include <windows.h>
#include <shellapi.h>

#include "windows/WideText_win32.h"

namespace {

std::optional<std::string> Variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return NarrowOf(value, CP_UTF8);
}

}  // namespace

std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide && i < count; ++i) args.push_back(NarrowOf(wide[i], CP_UTF8));
  if (wide) LocalFree(wide);
  return args;
}

Environment ProgramEnvironment() {
  return {Variable(L"TAVENO_HOST"), Variable(L"TAVENO_PORT"), Variable(L"TAVENO_PASSWORD")};
}
