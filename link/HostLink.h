#pragma once
// The host mailbox: texts to the host application's window, and the routing
// of the texts that the host writes into AppComm. Everything about the
// client is asked of ClientForHost; the end of the module is its owner's.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/ClientForHost.h"
#include "link/DebugLog.h"
#include "link/HostMailbox.h"
#include "link/OwnMailbox.h"

// What the host link tells its owner.
class HostLinkOwner {
 public:
  virtual ~HostLinkOwner() = default;
  // The host has written "AppClose": the module ends, and a logged-in client
  // is told.
  virtual void PlayerEndedModule() = 0;
};

class HostLink {
 public:
  HostLink(HostMailbox& host, OwnMailbox& appComm, ClientForHost& client, HostLinkOwner& owner,
           const DebugLog& log)
      : host_(host), appComm_(appComm), client_(client), owner_(owner), log_(log) {}

  // Set once at start-up from AppCommPort.
  void SetHostWindow(std::int32_t hwnd) { lAppCommHwnd = hwnd; }
  std::int32_t HostWindow() const { return lAppCommHwnd; }
  bool HostWindowExists() const { return host_.Exists(lAppCommHwnd); }

  // Writes "<AppComm handle>|text" into the host's window when it is empty.
  // Handlers run nested while the host is asked (see ClientLink.h), so once
  // it has answered, stillWanted says whether the text is to be written
  // still. False when the text was dropped.
  bool SendAppComm(std::string_view text, const std::function<bool()>& stillWanted);

  // The Change event of AppComm.
  void AppComm_Change();

 private:
  HostMailbox& host_;
  OwnMailbox& appComm_;
  ClientForHost& client_;
  HostLinkOwner& owner_;
  const DebugLog& log_;
  // The host application's mailbox window.
  std::int32_t lAppCommHwnd = 0;
};
