#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>

#include "programs/common/NetworkAddresses.h"

namespace {

// The interface the default route leaves through, from the kernel's table:
// "Iface Destination Gateway ...", a destination of 00000000.
std::string DefaultRouteInterface() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // the heading
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string name, destination;
    if (fields >> name >> destination && destination == "00000000") return name;
  }
  return {};
}

AdapterKind KindOf(const ifaddrs& entry) {
  if (entry.ifa_flags & IFF_LOOPBACK) return AdapterKind::kLoopback;
  if (entry.ifa_flags & IFF_POINTOPOINT) return AdapterKind::kTunnel;
  const std::string name = entry.ifa_name ? entry.ifa_name : "";
  return name.rfind("wl", 0) == 0 ? AdapterKind::kWireless : AdapterKind::kWired;
}

}  // namespace

std::vector<AdapterAddress> LocalAdapterAddresses() {
  std::vector<AdapterAddress> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  const std::string routed = DefaultRouteInterface();
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
    AdapterAddress seen;
    seen.address = text;
    seen.adapter = entry->ifa_name ? entry->ifa_name : "";
    seen.description = seen.adapter;
    seen.kind = KindOf(*entry);
    seen.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
    seen.defaultGateway = !routed.empty() && seen.adapter == routed;
    found.push_back(std::move(seen));
  }
  freeifaddrs(list);
  return found;
}
