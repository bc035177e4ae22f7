#include "programs/common/Win32Console.h"

#include <algorithm>

#include "settings/PasswordForm.h"
#include "windows/SystemErrorText_win32.h"
#include "windows/WideText_win32.h"

namespace {

// Writes bytes to a file or pipe, or UTF-8 as characters to a console.
void Write(DWORD which, std::string_view text, bool asBytes) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  if (!asBytes && IsConsoleHandle(handle)) {
    const std::wstring wide = WideOf(text, CP_UTF8);
    for (std::size_t at = 0; at < wide.size();) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
      if (!WriteConsoleW(handle, wide.data() + at, chunk, &written, nullptr) || written == 0) return;
      at += written;
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
      return;
    text.remove_prefix(written);
  }
}

// The console's mode before the password prompt, for a Ctrl-C that comes
// while the echo is off.
DWORD savedInputMode = 0;

BOOL WINAPI RestoreEchoOnBreak(DWORD) {
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedInputMode);
  return FALSE;  // the default handler ends the program
}

}  // namespace

bool IsConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

void Win32Console::PrintLine(std::string_view text, bool raw) {
  std::string line(text);
  line += "\r\n";
  Write(STD_OUTPUT_HANDLE, line, raw);
}

void Win32Console::PrintError(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(STD_ERROR_HANDLE, line, false);
}

bool Win32Console::InputIsTerminal() { return IsConsoleHandle(GetStdHandle(STD_INPUT_HANDLE)); }

std::optional<std::string> Win32Console::AskPassword(std::string_view prompt) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!GetConsoleMode(input, &savedInputMode)) return std::nullopt;
  Write(STD_ERROR_HANDLE, prompt, false);
  SetConsoleCtrlHandler(RestoreEchoOnBreak, TRUE);
  SetConsoleMode(input, (savedInputMode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
  std::wstring typed;
  bool read = true;
  while (typed.find(L'\n') == std::wstring::npos) {
    wchar_t chunk[256];
    DWORD got = 0;
    if (!ReadConsoleW(input, chunk, 256, &got, nullptr) || got == 0) {
      read = false;
      break;
    }
    typed.append(chunk, got);
    SecureClear(chunk, sizeof chunk);
  }
  SetConsoleMode(input, savedInputMode);
  SetConsoleCtrlHandler(RestoreEchoOnBreak, FALSE);
  Write(STD_ERROR_HANDLE, "\r\n", false);
  typed.resize(std::min(typed.find(L'\n'), typed.size()));
  if (!typed.empty() && typed.back() == L'\r') typed.pop_back();
  std::optional<std::string> password;
  if (read) password = NarrowOf(typed, CP_UTF8);
  SecureClear(typed.data(), typed.size() * sizeof(wchar_t));
  return password;
}

std::optional<std::string> Win32Console::ReadFileStart(const std::string& path, std::size_t limit,
                                                       std::string* error) {
  const HANDLE file = CreateFileW(WideOf(path, CP_UTF8).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = SystemErrorText(GetLastError());
    return std::nullopt;
  }
  std::string bytes(limit, '\0');
  std::size_t have = 0;
  for (DWORD got = 1; have < limit && got > 0;) {
    if (!ReadFile(file, bytes.data() + have, static_cast<DWORD>(limit - have), &got, nullptr)) {
      *error = SystemErrorText(GetLastError());
      CloseHandle(file);
      return std::nullopt;
    }
    have += got;
  }
  CloseHandle(file);
  bytes.resize(have);
  return bytes;
}
