#pragma once
// Whether Windows Firewall lets phones of the local network reach the page's
// port, decided from what the firewall's policy says (Firewall_win32 only
// asks it). Platform-free, so every case is tested natively.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr long kPrivateProfileBit = 0x2;  // NET_FW_PROFILE2_PRIVATE

// One rule of the policy, as the firewall reports it.
struct FirewallRuleSeen {
  bool enabled = false;
  bool inbound = false;
  bool allow = false;
  int protocol = 0;          // 6 TCP, 256 any
  long profiles = 0;         // NET_FW_PROFILE2_* bits
  std::string localPorts;    // "*", "7621", "80,7600-7700", "RPC" ...
  std::string application;   // empty: every program
  std::string remoteAddresses;  // "*", "LocalSubnet", addresses
};

struct FirewallSeen {
  // Whether the policy could be read at all; the rest is empty when not.
  bool known = false;
  bool privateEnabled = true;  // the firewall is on for private networks
  bool blockAllInbound = false;
  bool defaultAllowsInbound = false;
  // The kinds of network the PC is on now (NET_FW_PROFILE2_* bits).
  long currentProfiles = kPrivateProfileBit;
  std::vector<FirewallRuleSeen> rules;
};

inline constexpr long kAllProfiles = 0x7fffffff;
inline constexpr int kTcpProtocol = 6;
inline constexpr int kAnyProtocol = 256;

enum class FirewallState { kUnknown, kOff, kAllowed, kBlocked };

struct FirewallVerdict {
  FirewallState state;
  std::string text;  // a sentence or two for the Connect window
};

// program: the path of the program that listens (a rule for it alone counts).
FirewallVerdict AssessFirewall(const FirewallSeen& seen, std::uint16_t port, const std::string& program);

// Whether a rule's LocalPorts text ("*", "80,443", "7600-7700") takes the port.
bool LocalPortsTake(const std::string& localPorts, std::uint16_t port);
