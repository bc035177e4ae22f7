#pragma once
// The Windows Firewall rule that lets devices of this PC's own network reach
// a port: the one command that taveno-check prints and that the notification
// area's "Let phones on this network in" runs elevated.
#include <cstdint>
#include <string>

// The rule's names: the module's port, and the browser remote's page.
inline constexpr char kModuleFirewallRule[] = "Taveno";
inline constexpr char kPageFirewallRule[] = "Taveno web remote";

// netsh's arguments that add an inbound rule allowing TCP to the port from
// the local subnet, on private networks.
std::string FirewallAllowArguments(const std::string& ruleName, std::uint16_t port);
// The same as a command to type: "netsh " and the arguments.
std::string FirewallAllowCommand(const std::string& ruleName, std::uint16_t port);
