#pragma once
// The main window Einstellungen on Windows: a hidden top-level window that
// carries AppComm, the timers and, in settings mode, the settings controls.
#include <windows.h>

#include "link/MainWindow.h"
#include "link/OwnMailbox.h"
#include "link/Timers.h"
#include "platform/MailboxWindow_win32.h"

// Where the main window's messages go.
class MainWindowHandler {
 public:
  virtual ~MainWindowHandler() = default;
  virtual void AppCommChanged() = 0;
  virtual void TimerFired(TimerId id) = 0;
  // Everything else; true when handled, with the result in result.
  virtual bool OtherMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
};

class MainWindowWin32 : public OwnMailbox, public Timers, public MainWindow, private MailboxListener {
 public:
  static constexpr int kAppCommId = 100;
  // Hidden in module mode, shown as the settings window otherwise; the
  // checker finds a running Taveno by it.
  static constexpr char kClassName[] = "TavenoEinstellungen";

  MainWindowWin32(HINSTANCE instance, MainWindowHandler& handler)
      : instance_(instance), handler_(handler), appComm_(*this) {}
  // Creates the window, hidden. Not in the constructor: a second instance
  // must end before it has made any window.
  void Create();
  ~MainWindowWin32() override;
  MainWindowWin32(const MainWindowWin32&) = delete;
  MainWindowWin32& operator=(const MainWindowWin32&) = delete;

  HWND Hwnd() const { return window_; }

  // OwnMailbox: AppComm.
  std::int32_t Handle() const override;
  std::string TakeText() override { return appComm_.TakeText(); }

  // Timers: window timers of the main window.
  void Start(TimerId id, std::uint32_t intervalMs) override;
  void Stop(TimerId id) override;
  std::uint64_t NowMs() const override;

  // MainWindow.
  void Destroy() override;

 private:
  void MailboxChanged() override { handler_.AppCommChanged(); }
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HINSTANCE instance_;
  MainWindowHandler& handler_;
  HWND window_ = nullptr;
  MailboxWindow appComm_;
};
