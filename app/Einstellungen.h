#pragma once
// Einstellungen: the main window object. Start-up, the choice of mode, the
// host watchdog and the shutdown live here, with the settings read at
// start-up and the module's life; the window messages reach it through the
// platform's main window. The client connection's state belongs to
// ClientLink, the host window's handle to HostLink.
#include <string>
#include <string_view>

#include "link/ClientLink.h"
#include "link/HostLink.h"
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

class Einstellungen : private MainWindow, private ClientEndpointEvents {
 public:
  explicit Einstellungen(const ModulePlatform& platform);

  void Initialize();
  // argumentText: the command line without the program's path. False when
  // another instance runs and the process is to end at once, untouched.
  bool Load(std::string_view argumentText);

  // Events, as the platform delivers them.
  void AppComm_Change();
  void TimerFired(TimerId id);
  ClientEndpointEvents& Winsock1Events() { return *this; }

  // From a successful start until the main window closes.
  bool Running() const { return life_ == Life::Running; }

  const ClientLink& Client() const { return clientLink_; }
  const HostLink& Host() const { return hostLink_; }

  // Read once at start-up.
  std::int32_t lClientPort = 0;  // the TCP port to listen on
  std::string sPassword;         // the login password in its stored form
  bool bDebugMode = false;       // every message is logged

 private:
  // The module's life, the one gate for every event: once the main window
  // has closed, no handler runs, also none that was waiting in the loop.
  enum class Life { NotStarted, Running, Ended };

  void Timer1_Timer();
  void Close() override;  // closes the main window

  void Winsock1_ConnectionRequest(RequestId request) override;
  void Winsock1_DataArrival(SocketId connection) override;
  void Winsock1_Close(SocketId connection) override;
  void Winsock1_Error(SocketId socket, int number) override;

  ModulePlatform platform_;
  DebugLog log_;
  HostLink hostLink_;
  ClientLink clientLink_;
  Life life_ = Life::NotStarted;
};
