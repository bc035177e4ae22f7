#pragma once
// Einstellungen: the main window object. Start-up, the choice of mode, the
// host watchdog and the end of the module live here, with the module's life;
// the window messages reach it through the platform's main window and the
// endpoint's events come to it straight. The client connection's state
// belongs to ClientLink, the host window's handle to HostLink; the settings
// read at start-up are handed to them as values.
#include <string>
#include <string_view>

#include "link/ClientLink.h"
#include "link/HostLink.h"
#include "link/MainWindow.h"
#include "link/Timers.h"

// What start-up needs of the platform besides the links' interfaces.
class StartupServices {
 public:
  virtual ~StartupServices() = default;
  virtual void InitCommonControls() = 0;
  // The instance test. When no other instance runs, this one claims the
  // program and its main window is created, hidden.
  virtual bool ClaimInstance() = 0;
  // Settings mode: makes the window visible, fills the port box, prepares the
  // password box.
  virtual void ShowSettingsWindow(std::int32_t lClientPort, const std::string& sPassword) = 0;
};

struct ModulePlatform {
  StartupServices& startup;
  ClientEndpoint& winsock1;
  HostMailbox& host;
  OwnMailbox& appComm;
  EventPump& pump;
  Timers& timers;
  DebugSink& debug;
  MainWindow& window;
  const Pbkdf2Sha256& kdf;
};

class Einstellungen : private HostLinkOwner, private ClientEndpointEvents {
 public:
  explicit Einstellungen(const ModulePlatform& platform);

  void Initialize();
  // argumentText: the command line without the program's path. False when
  // another instance runs and the process is to end at once, untouched.
  bool Load(std::string_view argumentText);

  // Events, as the platform delivers them; each passes the gate of the
  // module's life, and nothing else does.
  void AppComm_Change();
  void TimerFired(TimerId id);
  ClientEndpointEvents& Winsock1Events() { return *this; }

  // From a successful start until the module ends.
  bool Running() const { return life_ == Life::Running; }

  const ClientLink& Client() const { return clientLink_; }
  const HostLink& Host() const { return hostLink_; }

 private:
  // The module's life, the one gate for every event: once the module has
  // ended, no handler runs, also none that was waiting in the loop.
  enum class Life { NotStarted, Running, Ended };

  void Timer1_Timer();
  // The one way the module ends, in this order: the gate closes, so nothing
  // that runs from here on is handled; the client link ends, telling a
  // logged-in client when farewell says so; the main window goes. Nothing in
  // between runs the event loop, so it cannot be reached twice.
  void EndModule(ClientLink::Farewell farewell);
  void PlayerEndedModule() override;

  void Winsock1_ConnectionRequest(RequestId request) override;
  void Winsock1_DataArrival(SocketId connection, std::string bytes) override;
  void Winsock1_Close(SocketId connection) override;
  void Winsock1_Error(SocketId socket, int number) override;

  ModulePlatform platform_;
  DebugLog log_;
  HostLink hostLink_;
  ClientLink clientLink_;
  Life life_ = Life::NotStarted;
};
