// taveno-tray: the browser remote as a Windows program for the notification
// area, with no console; see docs/tray.md. It takes taveno-web's options.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "programs/common/PasswordSource.h"
#include "programs/common/ProgramStart.h"
#include "programs/common/Win32Console.h"
#include "programs/tray/PasswordStore_win32.h"
#include "programs/tray/TrayMessages_win32.h"
#include "programs/tray/TrayStatus.h"
#include "programs/tray/TrayWindow_win32.h"
#include "programs/web/WebExitCode.h"
#include "programs/web/WebMain.h"
#include "settings/Init.h"
#include "windows/WideText_win32.h"

namespace {

// One per Windows user: the Local namespace is the user's session.
constexpr wchar_t kInstanceMutex[] = L"Local\\Lyrabel.Taveno.WebRemote";
constexpr int kFindFirstTries = 50;
constexpr DWORD kFindFirstPauseMs = 100;

int Tell(const std::string& text, UINT icon, int code) {
  MessageBoxW(nullptr, WideOf(text, CP_UTF8).c_str(), WideOf(kTrayName, CP_UTF8).c_str(), MB_OK | icon);
  return code;
}

// The first instance shows its window; it may still be starting.
void ShowFirstInstance() {
  for (int i = 0; i < kFindFirstTries; ++i) {
    if (const HWND first = FindWindowW(kTrayWindowClass, nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(first, &process);
      AllowSetForegroundWindow(process);
      PostMessageW(first, kShowMessage, 0, 0);
      return;
    }
    Sleep(kFindFirstPauseMs);
  }
}

class ComApartment {
 public:
  ComApartment() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (started_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool started_;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const ParsedWebArguments parsed = ParseWebArguments(ProgramArguments(0, nullptr), ProgramEnvironment());
  switch (parsed.outcome) {
    case ParsedWebArguments::kHelp:
      return Tell(std::string("taveno-tray takes the options of taveno-web:\n\n") + kWebUsageText,
                  MB_ICONINFORMATION, kWebExitStopped);
    case ParsedWebArguments::kVersion:
      return Tell(kWebVersionText, MB_ICONINFORMATION, kWebExitStopped);
    case ParsedWebArguments::kUsageError:
      return Tell("taveno-tray: " + parsed.error + " (taveno-tray --help shows the usage)", MB_ICONERROR,
                  kWebExitUsage);
    case ParsedWebArguments::kRun:
      break;
  }

  const HANDLE instanceMutex = CreateMutexW(nullptr, FALSE, kInstanceMutex);
  if (instanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    ShowFirstInstance();
    CloseHandle(instanceMutex);
    return kWebExitStopped;
  }

  const ComApartment com;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  InitPaths();

  TraySetup setup;
  setup.options = parsed.options;
  Win32Console files;
  std::string error;
  if (!SetUpPage(parsed.options, files, setup.page, &error))
    return Tell("taveno-tray: " + error, MB_ICONERROR, kWebExitUsage);
  const Environment environment = ProgramEnvironment();
  if (environment.password) {
    setup.password = environment.password;
  } else if (parsed.options.passwordFile) {
    setup.password = ReadPasswordFile(*parsed.options.passwordFile, files, &error);
    if (!setup.password) return Tell("taveno-tray: " + error, MB_ICONERROR, kWebExitUsage);
  } else {
    setup.password = ReadStoredPassword();
  }

  TrayWindow tray(instance, std::move(setup));
  if (!tray.Create()) return Tell("The web remote's window could not be made.", MB_ICONERROR, kWebExitFailure);
  const int code = tray.Run();
  CloseHandle(instanceMutex);
  return code;
}
