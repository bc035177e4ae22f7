// Taveno.exe: wires Einstellungen to the Windows side and runs the event loop.
#include <windows.h>
#include <commctrl.h>

#include <optional>

#include "app/ArgumentText.h"
#include "app/Einstellungen.h"
#include "platform/EventPump_win32.h"
#include "platform/HostMailbox_win32.h"
#include "platform/MainWindow_win32.h"
#include "platform/SingleInstance_win32.h"
#include "platform/TcpEndpoint_win32.h"
#include "settings/Pbkdf2_win32.h"
#include "ui/DebugWindow_win32.h"
#include "ui/SettingsWindow_win32.h"

namespace {

class Taveno : public StartupServices, public MainWindowHandler {
 public:
  explicit Taveno(HINSTANCE instance)
      : window_(instance, *this),
        winsock1_(instance),
        settings_(window_, kdf_, random_),
        einstellungen_(ModulePlatform{*this, winsock1_, host_, window_, pump_, window_, debug_, window_, kdf_}) {
    // Einstellungen, the gate of every event, is made after the endpoint; the
    // endpoint raises nothing before it listens.
    winsock1_.RaiseEventsTo(einstellungen_.Winsock1Events());
  }

  int Run() {
    einstellungen_.Initialize();
    if (!einstellungen_.Load(ArgumentText(GetCommandLineA()))) return 0;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (settings_.TranslateDialogKey(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return 0;
  }

 private:
  // StartupServices
  void InitCommonControls() override { ::InitCommonControls(); }
  bool ClaimInstance() override {
    instance_.emplace();
    if (instance_->AnotherIsRunning()) return false;
    window_.Create();
    return true;
  }
  void ShowSettingsWindow(std::int32_t lClientPort, const std::string& sPassword) override {
    settings_.Show(window_.Hwnd(), lClientPort, sPassword);
  }

  // MainWindowHandler
  void AppCommChanged() override { einstellungen_.AppComm_Change(); }
  void TimerFired(TimerId id) override { einstellungen_.TimerFired(id); }
  bool OtherMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    return settings_.OnMessage(message, wParam, lParam, result);
  }

  std::optional<SingleInstance> instance_;
  BcryptPbkdf2 kdf_;
  BcryptRandom random_;
  HostMailboxWin32 host_;
  EventPumpWin32 pump_;
  DebugWindow debug_;
  MainWindowWin32 window_;
  TcpEndpoint winsock1_;
  SettingsWindow settings_;
  Einstellungen einstellungen_;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  Taveno taveno(instance);
  return taveno.Run();
}
