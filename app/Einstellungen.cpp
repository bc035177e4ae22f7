#include "app/Einstellungen.h"

#include <utility>

#include "link/Limits.h"
#include "link/Protocol.h"
#include "settings/Init.h"
#include "settings/Settings.h"

Einstellungen::Einstellungen(const ModulePlatform& platform)
    : platform_(platform),
      log_(bDebugMode, platform.debug),
      hostLink_(*this, platform.host, platform.appComm, platform.winsock1, platform.pump, *this, log_),
      clientLink_(*this, platform.winsock1, platform.pump, platform.timers, log_, hostLink_,
                  platform.kdf) {}

void Einstellungen::Initialize() { platform_.startup.InitCommonControls(); }

bool Einstellungen::Load(std::string_view argumentText) {
  // Another instance in either mode: end before anything is read or written.
  if (!platform_.startup.ClaimInstance()) return false;

  InitPaths();
  StoredSettings settings = ReadStoredSettings();
  lClientPort = settings.port;
  sPassword = std::move(settings.password);
  bDebugMode = settings.debugMode;
  running_ = true;

  if (argumentText != "/Mod") {
    platform_.startup.ShowSettingsWindow(lClientPort, sPassword);
    return true;
  }

  lAppCommHwnd = AppCommHwndFromText(ReadAppCommPort());
  if (!platform_.host.Exists(lAppCommHwnd)) {
    Close();
    return true;
  }
  hostLink_.SendAppComm(kRegister);
  // The host may have written "AppClose" while "Register" was being sent: the
  // module has ended then and must not start listening.
  if (!running_) return true;
  clientLink_.StartListening();
  platform_.timers.Start(TimerId::Watchdog, kWatchdogMs);
  return true;
}

void Einstellungen::AppComm_Change() {
  if (running_) hostLink_.AppComm_Change();
}

void Einstellungen::TimerFired(TimerId id) {
  if (!running_) return;
  if (id == TimerId::Watchdog)
    Timer1_Timer();
  else
    clientLink_.TimerFired(id);
}

void Einstellungen::Timer1_Timer() {
  if (platform_.host.Exists(lAppCommHwnd)) {
    clientLink_.WatchdogTick();
    return;
  }
  // The host's mailbox is gone: the client is simply disconnected, untold.
  platform_.timers.Stop(TimerId::Watchdog);
  platform_.winsock1.Close();
  Close();
}

void Einstellungen::Close() {
  if (windowClosed_) return;  // a nested handler may have closed it already
  windowClosed_ = true;
  running_ = false;
  platform_.timers.Stop(TimerId::Watchdog);
  clientLink_.Shutdown();
  platform_.window.Close();
}
