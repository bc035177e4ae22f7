#pragma once
// Einstellungen: the main window object and the module's one state holder.
// Start-up, the choice of mode, the host watchdog and the shutdown live here;
// the window messages reach it through the platform's main window.
#include <string>
#include <string_view>

#include "link/ClientLink.h"
#include "link/HostLink.h"
#include "link/ModuleState.h"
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

class Einstellungen : public ModuleState, private MainWindow {
 public:
  explicit Einstellungen(const ModulePlatform& platform);

  void Initialize();
  // argumentText: the command line without the program's path. False when
  // another instance runs and the process is to end at once, untouched.
  bool Load(std::string_view argumentText);

  // Events, as the platform delivers them.
  void AppComm_Change();
  void TimerFired(TimerId id);
  ClientEndpointEvents& Winsock1Events() { return clientLink_; }

  // From a successful start until the main window closes.
  bool Running() const { return running_; }

 private:
  void Timer1_Timer();
  void Close() override;  // closes the main window

  ModulePlatform platform_;
  DebugLog log_;
  HostLink hostLink_;
  ClientLink clientLink_;
  bool running_ = false;
  bool windowClosed_ = false;
};
