#pragma once
// frmDebug: the topmost log window. Created on the first line, anew after the
// user closed it; never while the debug log is off, since only the log's
// lines call it.
#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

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
  struct WindowDestroyer {
    void operator()(HWND window) const { DestroyWindow(window); }
  };

  void Create();
  void Load();
  void Prepend(const std::string& entry);

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnCreate();

  // Hidden; owning the log window keeps it off the task bar without a tool
  // window's small caption. Not the main window: the log outlives that.
  std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer> owner_;
  HWND window_ = nullptr;
  HWND txtDebug_ = nullptr;
};
