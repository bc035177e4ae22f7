#pragma once
// Connect a phone: the addresses a phone opens, the QR page in this PC's
// browser, whether Windows Firewall lets phones in, and the button that lets
// them in with one elevation prompt.
#include <cstdint>
#include <string>
#include <vector>

#include "programs/tray/Dialog_win32.h"
#include "programs/tray/FirewallVerdict.h"

struct ConnectPlace {
  std::string listenAddress;
  std::uint16_t port = 0;
  std::string program;  // this program's path, for firewall rules of it alone
  HWND notify = nullptr;  // gets kFirewallDoneMessage
};

class ConnectDialog final : public Dialog {
 public:
  explicit ConnectDialog(ConnectPlace place) : place_(std::move(place)) {}

  void NotifyWindow(HWND window) { place_.notify = window; }
  void Open(HINSTANCE instance);
  // The elevated netsh ended with this exit code.
  void FirewallChanged(DWORD exitCode);

 private:
  void OnShow() override;
  void OnCommand(int id, int notification) override;
  void ShowFirewall(const std::string& after);

  ConnectPlace place_;
  HANDLE netsh_ = nullptr;  // while the elevated netsh runs
};

// Opens an address in this PC's browser.
void OpenInBrowser(HWND owner, const std::string& url);
