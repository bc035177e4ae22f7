#include "programs/common/NetworkAddresses.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string Lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Whether the adapter's description or name holds one of the words, or its
// name begins with one of the prefixes (all lower case).
bool Marked(const AdapterAddress& a, std::initializer_list<std::string_view> words,
            std::initializer_list<std::string_view> namePrefixes) {
  const std::string description = Lowered(a.description);
  const std::string name = Lowered(a.adapter);
  for (std::string_view word : words)
    if (description.find(word) != std::string::npos || name.find(word) != std::string::npos) return true;
  for (std::string_view prefix : namePrefixes)
    if (StartsWith(name, prefix)) return true;
  return false;
}

// A virtual machine's or container's switch on this PC (Windows words, then
// Linux names).
bool IsSwitch(const AdapterAddress& a) {
  return Marked(a, {"hyper-v", "vethernet", "wsl", "virtualbox", "vbox", "vmware", "docker", "virtual"},
                {"br-", "virbr", "vmnet", "lxc"});
}

// A VPN or another tunnel.
bool IsTunnel(const AdapterAddress& a) {
  return a.kind == AdapterKind::kTunnel ||
         Marked(a, {"tap-", "wintun", "wireguard", "openvpn", "vpn", "tailscale", "zerotier", "anyconnect", "fortinet",
                    "tunnel", "npcap"},
                {"tun", "tap", "wg", "zt"});
}

}  // namespace

bool IsLoopbackAddress(std::string_view dotted) { return StartsWith(dotted, "127."); }

bool IsLinkLocalAddress(std::string_view dotted) { return StartsWith(dotted, "169.254."); }

bool IsVirtualAdapter(const AdapterAddress& address) { return IsSwitch(address) || IsTunnel(address); }

std::vector<AdapterAddress> PhoneReachable(const std::vector<AdapterAddress>& all) {
  std::vector<AdapterAddress> reachable;
  for (const AdapterAddress& a : all) {
    if (!a.up || a.kind == AdapterKind::kLoopback || a.address.empty() || a.address == "0.0.0.0" ||
        IsLoopbackAddress(a.address) || IsLinkLocalAddress(a.address) || IsTunnel(a))
      continue;
    // A switch that carries the default route is the PC's own link to the
    // network (Hyper-V's external switch): phones reach it.
    if (IsSwitch(a) && !a.defaultGateway) continue;
    reachable.push_back(a);
  }
  std::stable_partition(reachable.begin(), reachable.end(), [](const AdapterAddress& a) { return a.defaultGateway; });
  return reachable;
}

bool IsThisPc(std::string_view dotted, const std::vector<AdapterAddress>& all) {
  if (IsLoopbackAddress(dotted)) return true;
  return std::any_of(all.begin(), all.end(), [&](const AdapterAddress& a) { return a.address == dotted; });
}
