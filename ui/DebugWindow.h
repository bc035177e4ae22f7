#pragma once
// frmDebug: the topmost log window. Created on the first line, anew after the
// user closed it; never while the debug log is off, since only the log's
// lines call it.
#include <windows.h>

#include <string>

#include "link/DebugLog.h"

class DebugWindow : public DebugSink {
 public:
  DebugWindow() = default;
  DebugWindow(const DebugWindow&) = delete;
  DebugWindow& operator=(const DebugWindow&) = delete;
  ~DebugWindow() override;

  // Puts line and CR LF in front of the log and shows the window, not modal.
  void ShowDebugMessage(std::string line) override;

  HWND Handle() const { return window_; }

 private:
  HWND window_ = nullptr;
};
