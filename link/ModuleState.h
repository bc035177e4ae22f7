#pragma once
// The module's state for the life of the process. Einstellungen is the one
// holder; the links work on it through a reference.
#include <cstdint>
#include <string>

#include "link/Framing.h"

struct ModuleState {
  std::int32_t lAppCommHwnd = 0;  // the host application's mailbox window
  std::int32_t lClientPort = 0;   // the TCP port to listen on
  std::string sPassword;          // the login password in its stored form
  bool bLoggedIn = false;         // the current client has logged in
  NetBuffer sNetBuffer;           // client bytes not yet taken out as frames
  bool bDebugMode = false;        // every message is logged
};
