#pragma once
// The main window Einstellungen, which carries AppComm and the timers. The
// process ends when its last window has gone.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void Destroy() = 0;
};
