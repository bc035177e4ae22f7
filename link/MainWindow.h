#pragma once
// Closing the main window Einstellungen ends the module; the process ends when
// its last window has gone.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void Close() = 0;
};
