// taveno-demo-host.exe: a small player for client writers to develop
// against. It plays the host application's part as a real player would:
// Module.ini with its mailbox handle, Taveno.exe started with "/Mod", an
// answer for each command that comes through the mailbox, a text of its own
// when a track ends and the next begins, and "AppClose" when its window
// closes. The vocabulary is in docs/demo-host.md.
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "link/Protocol.h"
#include "programs/demo-host/DemoArguments.h"
#include "programs/demo-host/LogText.h"
#include "programs/demo-host/Mailbox_win32.h"
#include "programs/demo-host/ModuleProcess_win32.h"
#include "programs/demo-host/Player.h"
#include "programs/demo-host/PlayerWindow_win32.h"
#include "windows/WideText_win32.h"

namespace {

constexpr UINT kSendTimeoutMs = 1000;
// How long a closing player gives the module to end after "AppClose".
constexpr DWORD kModuleEndWaitMs = 3000;

std::optional<long long> Decimal(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

class DemoHost {
 public:
  explicit DemoHost(const DemoArguments& arguments)
      : arguments_(arguments),
        player_(DemoTitles(), arguments.trackSeconds * 1000),
        window_(player_, {[this] { OnTick(); }, [this] { OnClose(); }, [this] { OnStartModule(); }}),
        mailbox_([this](const std::string& text) { OnMail(text); }) {}

  int Run(HINSTANCE instance, int show) {
    if (!window_.Create(instance, show) || !mailbox_.Create(instance)) return 1;
    lastTick_ = GetTickCount64();
    StartModule();
    ShowStatus();
    for (;;) {
      const HANDLE module = module_.Handle();
      const DWORD woken = MsgWaitForMultipleObjects(module ? 1 : 0, &module, FALSE, INFINITE, QS_ALLINPUT);
      if (module && woken == WAIT_OBJECT_0) NoteModuleEnd();
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return 0;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }

 private:
  void StartModule() {
    std::string error;
    if (!WriteModuleIni(mailbox_.Handle(), error)) {
      Log(WideOf(error, CP_ACP));
      return;
    }
    Log(L"wrote Module.ini: AppCommPort=" + std::to_wstring(MailboxNumber()) +
        L", this player's mailbox window, where Taveno writes its texts");
    const std::string path = arguments_.modulePath.empty() ? ModuleBesideProgram() : arguments_.modulePath;
    if (!module_.Start(path, error)) {
      Log(WideOf(error, CP_ACP));
      return;
    }
    Log(L"started " + WideOf(path, CP_ACP) + L" /Mod");
  }

  // Module > Start Taveno again, after the module has ended: as the player
  // does at its own start.
  void OnStartModule() {
    if (closing_) return;
    if (module_.Handle()) {
      Log(L"Taveno.exe is running already (process " + std::to_wstring(module_.Pid()) + L")");
      return;
    }
    Log(L"starting Taveno.exe again (Module > Start Taveno again)");
    StartModule();
    ShowStatus();
  }

  void OnMail(const std::string& text) {
    Log(L"from Taveno: " + WideOf(LogText(text), kWindows1252));
    const std::size_t bar = text.find('|');
    const auto handle = bar == std::string::npos ? std::nullopt : Decimal(text.substr(0, bar));
    if (!handle) {
      Log(L"  (no \"<handle>|\" in front: not answered)");
      return;
    }
    appComm_ = reinterpret_cast<HWND>(static_cast<INT_PTR>(*handle));
    const std::string command = text.substr(bar + 1);
    if (command == kRegister) {
      ShowStatus();
      return;
    }
    Send(player_.Answer(command));
    window_.Refresh();
  }

  void OnTick() {
    const ULONGLONG now = GetTickCount64();
    const auto pushed = player_.Advance(static_cast<std::uint32_t>(now - lastTick_));
    lastTick_ = now;
    if (pushed && appComm_) Send(*pushed);
    window_.Refresh();
  }

  void OnClose() {
    if (closing_) return;
    closing_ = true;
    if (appComm_ && module_.Handle()) {
      Send(std::string(kAppClose));
      WaitForModuleEnd();
    }
    window_.Destroy();
  }

  // Keeps the window drawn and the mailbox served while the module ends.
  void WaitForModuleEnd() {
    const ULONGLONG deadline = GetTickCount64() + kModuleEndWaitMs;
    while (module_.Handle()) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) {
        Log(L"Taveno.exe has not ended within " + std::to_wstring(kModuleEndWaitMs / 1000) + L" s");
        return;
      }
      const HANDLE module = module_.Handle();
      if (MsgWaitForMultipleObjects(1, &module, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT) ==
          WAIT_OBJECT_0) {
        NoteModuleEnd();
        return;
      }
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          PostQuitMessage(static_cast<int>(msg.wParam));
          return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }

  void NoteModuleEnd() {
    const auto code = module_.Ended();
    if (!code) return;
    Log(L"Taveno.exe has ended (exit code " + std::to_wstring(*code) + L")");
    appComm_ = nullptr;
    ShowStatus();
  }

  // Logged first: the module may have relayed the text before the call returns.
  void Send(const std::string& text) {
    Log(L"to Taveno:   " + WideOf(LogText(text), kWindows1252));
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutA(appComm_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL,
                             kSendTimeoutMs, &ignored))
      Log(L"  (not delivered: error " + std::to_wstring(GetLastError()) + L")");
  }

  long long MailboxNumber() const {
    return static_cast<long long>(reinterpret_cast<INT_PTR>(mailbox_.Handle()));
  }

  void ShowStatus() {
    std::wstring status;
    if (module_.Handle())
      status = L"Taveno.exe running (process " + std::to_wstring(module_.Pid()) + L")";
    else
      status = L"Taveno.exe not running";
    status += L"   \u00B7   mailbox " + std::to_wstring(MailboxNumber());
    if (appComm_)
      status += L"   \u00B7   Taveno's AppComm " +
                std::to_wstring(static_cast<long long>(reinterpret_cast<INT_PTR>(appComm_)));
    window_.SetStatus(status);
    window_.SetModuleRunning(module_.Handle() != nullptr);
  }

  // Into the window with the time, and onto standard output when there is one.
  void Log(const std::wstring& line) {
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    wchar_t stamp[16];
    wsprintfW(stamp, L"%02u:%02u:%02u  ", now.wHour, now.wMinute, now.wSecond);
    window_.AddLog(stamp + line);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE) {
      const std::string bytes = NarrowOf(line, CP_UTF8) + "\n";
      DWORD written = 0;
      WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
  }

  DemoArguments arguments_;
  Player player_;
  PlayerWindow window_;
  Mailbox mailbox_;
  ModuleProcess module_;
  HWND appComm_ = nullptr;
  ULONGLONG lastTick_ = 0;
  bool closing_ = false;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  const std::vector<std::string> args(__argv + 1, __argv + __argc);
  std::string error;
  const auto arguments = ParseDemoArguments(args, error);
  if (!arguments) {
    const std::wstring text = WideOf(error, CP_ACP) + L"\n\nUsage: " + WideOf(kDemoUsage, CP_ACP);
    MessageBoxW(nullptr, text.c_str(), L"Taveno demo player", MB_OK | MB_ICONERROR);
    return 2;
  }
  DemoHost host(*arguments);
  return host.Run(instance, show);
}
