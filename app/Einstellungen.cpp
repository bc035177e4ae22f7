#include "app/Einstellungen.h"

#include <utility>

#include "link/Limits.h"
#include "link/Protocol.h"
#include "settings/Init.h"
#include "settings/Settings.h"

Einstellungen::Einstellungen(const ModulePlatform& platform)
    : platform_(platform),
      log_(platform.debug),
      // The two links know each other; neither calls the other while it is built.
      hostLink_(platform.host, platform.appComm, clientLink_, *this, log_),
      clientLink_(platform.winsock1, platform.pump, platform.timers, log_, hostLink_, platform.kdf) {}

void Einstellungen::Initialize() { platform_.startup.InitCommonControls(); }

bool Einstellungen::Load(std::string_view argumentText) {
  // Another instance in either mode: end before anything is read or written.
  if (!platform_.startup.ClaimInstance()) return false;

  InitPaths();
  StoredSettings settings = ReadStoredSettings();
  life_ = Life::Running;

  if (argumentText != "/Mod") {
    platform_.startup.ShowSettingsWindow(settings.port, settings.password);
    return true;
  }

  log_.Enable(settings.debugMode);
  hostLink_.SetHostWindow(AppCommHwndFromText(ReadAppCommPort()));
  if (!hostLink_.HostWindowExists()) {
    EndModule(ClientLink::Farewell::None);
    return true;
  }
  hostLink_.SendAppComm(kRegister, [this] { return Running(); });
  // The host may have written "AppClose" while "Register" was being sent: the
  // module has ended then and must not start listening.
  if (!Running()) return true;
  clientLink_.Start(settings.port, std::move(settings.password));
  platform_.timers.Start(TimerId::Watchdog, kWatchdogMs);
  return true;
}

void Einstellungen::AppComm_Change() {
  if (Running()) hostLink_.AppComm_Change();
}

void Einstellungen::TimerFired(TimerId id) {
  if (!Running()) return;
  if (id == TimerId::Watchdog)
    Timer1_Timer();
  else
    clientLink_.TimerFired(id);
}

void Einstellungen::Timer1_Timer() {
  if (hostLink_.HostWindowExists()) {
    clientLink_.WatchdogTick();
    return;
  }
  // The host's mailbox is gone: the client is simply disconnected, untold.
  EndModule(ClientLink::Farewell::None);
}

void Einstellungen::PlayerEndedModule() { EndModule(ClientLink::Farewell::AppClose); }

void Einstellungen::EndModule(ClientLink::Farewell farewell) {
  life_ = Life::Ended;
  platform_.timers.Stop(TimerId::Watchdog);
  clientLink_.Shutdown(farewell);
  platform_.window.Destroy();
}

void Einstellungen::Winsock1_ConnectionRequest(RequestId request) {
  if (Running()) clientLink_.Winsock1_ConnectionRequest(request);
}

void Einstellungen::Winsock1_DataArrival(SocketId connection, std::string bytes) {
  if (Running()) clientLink_.Winsock1_DataArrival(connection, std::move(bytes));
}

void Einstellungen::Winsock1_Close(SocketId connection) {
  if (Running()) clientLink_.Winsock1_Close(connection);
}

void Einstellungen::Winsock1_Error(SocketId socket, int number) {
  if (Running()) clientLink_.Winsock1_Error(socket, number);
}
