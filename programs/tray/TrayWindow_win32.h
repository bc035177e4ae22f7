#pragma once
// taveno-tray's hidden main window: the notification icon and its menu, the
// password and Connect windows, and the bridge's thread. Everything here
// runs on the window's thread; the bridge's thread only posts its state
// (TrayMessages_win32.h). The window's text is the icon's state line, so a
// script or a test can read it.
#include <windows.h>

#include <optional>
#include <string>

#include "programs/tray/BridgeThread_win32.h"
#include "programs/tray/ConnectDialog_win32.h"
#include "programs/tray/PasswordDialog_win32.h"
#include "programs/tray/TrayStatus.h"
#include "programs/web/WebOptions.h"

struct TraySetup {
  WebOptions options;
  // The password to start with (UTF-8): TAVENO_PASSWORD, a password file or
  // the stored one; nothing at the first start. Wiped once the bridge has it.
  std::optional<std::string> password;
  BridgeSetup page;  // the page's files and buttons
};

class TrayWindow {
 public:
  TrayWindow(HINSTANCE instance, TraySetup setup);
  ~TrayWindow();
  TrayWindow(const TrayWindow&) = delete;
  TrayWindow& operator=(const TrayWindow&) = delete;

  // Creates the window and the icon and starts the bridge (or asks for the
  // password); false when the window cannot be made.
  bool Create();
  // The message loop, until Quit; the program's exit code.
  int Run();

 private:
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnBridgeState(ModuleLinkState state, bool unreachable);
  void OnBridgeEnded(int code);
  void OnIcon(UINT event, int x, int y);
  void ShowMenu(int x, int y);
  void OpenConnect();
  void OpenPassword(const std::string& reason);
  std::string TryPassword(const std::string& typed);
  void StartBridge(const std::string& modulePassword);
  void SetStatus(const TrayStatus& status);
  void ShowIcon(bool add);
  std::string PhoneAddress() const;

  HINSTANCE instance_;
  TraySetup setup_;
  HWND window_ = nullptr;
  UINT taskbarCreated_ = 0;
  bool iconShown_ = false;
  TrayStatus status_;
  BridgeThread bridge_;
  PasswordDialog password_;
  ConnectDialog connect_;
  // A password typed into the window, until the module has answered it.
  std::optional<std::string> trying_;
  int exitCode_ = 0;
};
