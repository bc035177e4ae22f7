#include "programs/tray/ConnectDialog_win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include <thread>

#include "programs/tray/Firewall_win32.h"
#include "programs/tray/PageUrls.h"
#include "programs/tray/TrayMessages_win32.h"
#include "programs/tray/TrayResources.h"
#include "programs/web/LocalAddresses.h"
#include "windows/WideText_win32.h"

void OpenInBrowser(HWND owner, const std::string& url) {
  ShellExecuteW(owner, L"open", WideOf(url, CP_UTF8).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void ConnectDialog::Open(HINSTANCE instance) { Show(instance, IDD_CONNECT); }

void ConnectDialog::OnShow() {
  std::string addresses;
  for (const std::string& url : PhoneUrls(place_.listenAddress, place_.port, LocalAdapterAddresses()))
    addresses += (addresses.empty() ? "" : "\r\n") + url;
  if (addresses.empty()) addresses = NoPhoneAddressText(place_.listenAddress, place_.port);
  SetItemText(IDC_ADDRESSES, addresses);
  // The button starts a program that asks for an administrator's consent.
  SendMessageW(Item(IDC_ALLOW_PHONES), BCM_SETSHIELD, 0, TRUE);
  ShowFirewall("");
  SendMessageW(Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_SHOW_QR)), TRUE);
}

void ConnectDialog::ShowFirewall(const std::string& after) {
  const FirewallVerdict verdict = AssessFirewall(ObserveFirewall(), place_.port, place_.program);
  SetItemText(IDC_FIREWALL, (after.empty() ? "" : after + " ") + verdict.text);
  const bool open = verdict.state == FirewallState::kAllowed || verdict.state == FirewallState::kOff;
  EnableWindow(Item(IDC_ALLOW_PHONES), !open && !netsh_);
}

void ConnectDialog::OnCommand(int id, int notification) {
  if (notification != BN_CLICKED) return;
  switch (id) {
    case IDOK:  // Enter: the default button
    case IDC_SHOW_QR:
      OpenInBrowser(Window(), ConnectPageUrl(place_.listenAddress, place_.port));
      break;
    case IDC_OPEN_HERE:
      OpenInBrowser(Window(), LocalPageUrl(place_.listenAddress, place_.port));
      break;
    case IDC_ALLOW_PHONES: {
      if (netsh_) break;
      std::string error;
      netsh_ = StartAllowingPhones(Window(), place_.port, &error);
      if (!netsh_) {
        ShowFirewall(error.empty() ? "Nothing was changed (the prompt was cancelled)." : error + ".");
        break;
      }
      EnableWindow(Item(IDC_ALLOW_PHONES), FALSE);
      SetItemText(IDC_FIREWALL, "Adding the rule...");
      // netsh takes a moment; the window stays usable meanwhile.
      std::thread([window = place_.notify, process = netsh_] {
        WaitForSingleObject(process, INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(process, &code);
        PostMessageW(window, kFirewallDoneMessage, code, 0);
      }).detach();
      break;
    }
    default:
      break;
  }
}

void ConnectDialog::FirewallChanged(DWORD exitCode) {
  if (netsh_) CloseHandle(netsh_);
  netsh_ = nullptr;
  if (Window())
    ShowFirewall(exitCode == 0 ? "The rule was added." : "netsh could not add the rule (exit code " +
                                                             std::to_string(exitCode) + ").");
}
