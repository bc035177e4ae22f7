#pragma once
// The host mailbox: texts to the host application's window, and the routing
// of the texts that the host writes into AppComm.
#include <functional>
#include <string>
#include <string_view>

#include "link/ClientEndpoint.h"
#include "link/DebugLog.h"
#include "link/EventPump.h"
#include "link/HostMailbox.h"
#include "link/MainWindow.h"
#include "link/ModuleState.h"
#include "link/OwnMailbox.h"

class HostLink {
 public:
  HostLink(ModuleState& state, HostMailbox& host, OwnMailbox& appComm, ClientEndpoint& winsock1,
           EventPump& pump, MainWindow& einstellungen, const DebugLog& log)
      : state_(state), host_(host), appComm_(appComm), winsock1_(winsock1), pump_(pump),
        einstellungen_(einstellungen), log_(log) {}

  // Writes "<AppComm handle>|text" into the host's window when it is empty
  // and, once the host has answered, the text is still wanted; false when
  // the text was dropped.
  bool SendAppComm(std::string_view text, const std::function<bool()>& stillWanted = [] { return true; });

  // The Change event of AppComm.
  void AppComm_Change();

 private:
  bool ClientLoggedIn() const;
  void SendToClient(std::string_view text);

  ModuleState& state_;
  HostMailbox& host_;
  OwnMailbox& appComm_;
  ClientEndpoint& winsock1_;
  EventPump& pump_;
  MainWindow& einstellungen_;
  const DebugLog& log_;
  bool ended_ = false;  // "AppClose" has come
};
