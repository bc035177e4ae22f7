#pragma once
// Windows Firewall: what its policy says about incoming connections
// (INetFwPolicy2), and the one elevated netsh call that lets phones of the
// local network reach the page's port.
#include <windows.h>

#include <cstdint>
#include <string>

#include "programs/tray/FirewallVerdict.h"

// The policy for private networks and its rules; known stays false when the
// firewall does not say (no firewall service, or one that answers nothing).
// COM must be started on the calling thread.
FirewallSeen ObserveFirewall();

// Starts netsh elevated (one prompt) to add the rule for the port. The
// process handle to wait on, or nullptr with error set ("" when the person
// cancelled the prompt).
HANDLE StartAllowingPhones(HWND owner, std::uint16_t port, std::string* error);
