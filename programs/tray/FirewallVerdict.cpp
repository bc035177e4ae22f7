/*
 * Turns a snapshot of the firewall's policy into a state and a sentence for the Connect window,
 * with no call to Windows. AssessFirewall leaves the decision to AssessPrivate, which goes through
 * its cases in a fixed order and returns at the first that fits. Applies tests one rule against
 * the port and program, and leaves the rule's comma-separated lists to LocalPortsTake and
 * TakesLocalNetwork. Nothing is kept between calls.
 */
#include "programs/tray/FirewallVerdict.h"

#include <cctype>

namespace {

// Takes decimal digits alone, so an empty text or a word such as "RPC" gives nothing. Five digits
// are enough for the highest port, 65535, and keep value far from overflowing.
std::optional<unsigned> Number(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether the rule admits devices of the local network: any address, or the
// local subnet. A rule for a few addresses lets those in only, so it does
// not count.
bool TakesLocalNetwork(const std::string& remoteAddresses) {
  const std::string remote = Lower(Trimmed(remoteAddresses));
  // No text at all counts as any address, the same as "*".
  if (remote.empty() || remote == "*") return true;
  std::size_t start = 0;
  while (start <= remote.size()) {
    const std::size_t comma = remote.find(',', start);
    // Without a further comma the count is npos - start, which substr cuts off at the end of the
    // text.
    const std::string item = Trimmed(remote.substr(start, comma - start));
    if (item == "localsubnet" || item == "*") return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

// Whether an enabled inbound rule with this action applies to the port's
// connections from the local network.
bool Applies(const FirewallRuleSeen& rule, bool allow, std::uint16_t port, const std::string& program) {
  // All the conditions must hold together. The profiles are a bit mask, so a rule for private and
  // public networks (0x2 | 0x4 = 0x6) counts as well. The program paths are compared in lower
  // case, since Windows ignores case in paths.
  return rule.enabled && rule.inbound && rule.allow == allow &&
         (rule.protocol == kTcpProtocol || rule.protocol == kAnyProtocol) && (rule.profiles & kPrivateProfileBit) &&
         LocalPortsTake(rule.localPorts, port) &&
         (rule.application.empty() || Lower(rule.application) == Lower(program)) &&
         TakesLocalNetwork(rule.remoteAddresses);
}

}  // namespace

// Reads each item as a range, a single port being one whose ends are equal. For "80,7600-7700" and
// port 7621, the first item gives 80 to 80 and does not fit; the second gives 7600 to 7700 and
// does.
bool LocalPortsTake(const std::string& localPorts, std::uint16_t port) {
  const std::string ports = Trimmed(localPorts);
  if (ports.empty() || ports == "*") return true;
  std::size_t start = 0;
  // The comparison includes the size: after a trailing comma start equals it, where substr still
  // gives an empty item, which Number turns down.
  while (start <= ports.size()) {
    const std::size_t comma = ports.find(',', start);
    const std::string item = Trimmed(ports.substr(start, comma - start));
    const std::size_t dash = item.find('-');
    // With no dash, dash is npos and substr takes the whole item. An item without numbers leaves
    // low empty and is passed over, and the search goes on with the next one.
    const std::optional<unsigned> low = Number(Trimmed(item.substr(0, dash)));
    const std::optional<unsigned> high = dash == std::string::npos ? low : Number(Trimmed(item.substr(dash + 1)));
    if (low && high && *low <= port && port <= *high) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

namespace {

// The order of the cases is the logic: each one relies on those above it having been ruled out, so
// moving one can change the verdict.
FirewallVerdict AssessPrivate(const FirewallSeen& seen, std::uint16_t port, const std::string& program) {
  const std::string portText = std::to_string(port);
  // Must come first: when the policy could not be read, the other fields hold only their defaults.
  if (!seen.known)
    return {FirewallState::kUnknown,
            "Windows Firewall did not say whether phones may reach port " + portText +
                ". If a phone cannot open the address, use the button below."};
  if (!seen.privateEnabled)
    return {FirewallState::kOff, "Windows Firewall is off for private networks: phones can reach port " +
                                     portText + "."};
  // Comes before the rules, because in this mode the firewall ignores the ones that allow.
  if (seen.blockAllInbound)
    return {FirewallState::kBlocked, "Windows Firewall blocks every incoming connection on private networks "
                                     "(\"Block all incoming connections\"): phones cannot reach port " +
                                         portText + " until that is turned off in its settings."};
  // A blocking rule wins over every allowing one.
  for (const FirewallRuleSeen& rule : seen.rules)
    if (Applies(rule, false, port, program))
      return {FirewallState::kBlocked, "A Windows Firewall rule blocks port " + portText +
                                           " on private networks: phones cannot reach it until that rule is "
                                           "removed or turned off."};
  // Asked only after the blocking rules, which hold even where the default lets connections in.
  if (seen.defaultAllowsInbound)
    return {FirewallState::kAllowed, "Windows Firewall lets every incoming connection in on private networks: "
                                     "phones can reach port " + portText + "."};
  for (const FirewallRuleSeen& rule : seen.rules)
    if (Applies(rule, true, port, program))
      return {FirewallState::kAllowed,
              "Windows Firewall lets phones of this network in on port " + portText + "."};
  // What is left is a default that blocks, with no allowing rule that applies.
  return {FirewallState::kBlocked, "Windows Firewall does not let phones in on port " + portText +
                                       " yet: no rule for private networks allows it."};
}

}  // namespace

FirewallVerdict AssessFirewall(const FirewallSeen& seen, std::uint16_t port, const std::string& program) {
  FirewallVerdict verdict = AssessPrivate(seen, port, program);
  // Adds to the text only; the state remains the one for private networks. The PC may be on
  // several kinds of network at once: 0x6 includes the private bit and adds nothing, while 0x4 &
  // 0x2 is 0 and adds the sentence.
  if (seen.known && !(seen.currentProfiles & kPrivateProfileBit))
    verdict.text += " This PC's network is marked public, where the rule does not apply: mark it private in "
                    "Windows' network settings.";
  return verdict;
}
