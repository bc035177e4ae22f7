#include "programs/common/FirewallRule.h"

std::string FirewallAllowArguments(const std::string& ruleName, std::uint16_t port) {
  return "advfirewall firewall add rule name=\"" + ruleName + "\" dir=in action=allow protocol=TCP localport=" +
         std::to_string(port) + " remoteip=localsubnet profile=private";
}

std::string FirewallAllowCommand(const std::string& ruleName, std::uint16_t port) {
  return "netsh " + FirewallAllowArguments(ruleName, port);
}
