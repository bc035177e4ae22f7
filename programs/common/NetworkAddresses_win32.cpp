#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <memory>

#include "windows/WideText_win32.h"
#include "programs/common/NetworkAddresses.h"

namespace {

AdapterKind KindOf(IFTYPE type) {
  switch (type) {
    case IF_TYPE_ETHERNET_CSMACD:
      return AdapterKind::kWired;
    case IF_TYPE_IEEE80211:
      return AdapterKind::kWireless;
    case IF_TYPE_SOFTWARE_LOOPBACK:
      return AdapterKind::kLoopback;
    case IF_TYPE_TUNNEL:
    case IF_TYPE_PPP:           // VPN connections made by Windows itself
    case IF_TYPE_PROP_VIRTUAL:  // some VPN clients' adapters
      return AdapterKind::kTunnel;
    default:
      return AdapterKind::kOther;
  }
}

std::string DottedOf(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &address, text, sizeof text) ? text : "";
}

bool HasDefaultGateway(const IP_ADAPTER_ADDRESSES& adapter) {
  for (const auto* gateway = adapter.FirstGatewayAddress; gateway; gateway = gateway->Next) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(gateway->Address.lpSockaddr);
    if (address && address->sin_family == AF_INET && address->sin_addr.s_addr != 0) return true;
  }
  return false;
}

}  // namespace

std::vector<AdapterAddress> LocalAdapterAddresses() {
  std::vector<AdapterAddress> found;
  constexpr ULONG kFlags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                           GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::unique_ptr<char[]> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list can grow between the call that sizes it and the one that fills it.
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer = std::make_unique<char[]>(size);
    result = GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()),
                                  &size);
  }
  if (result != NO_ERROR) return found;
  for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter;
       adapter = adapter->Next) {
    AdapterAddress entry;
    entry.adapter = NarrowOf(adapter->FriendlyName ? adapter->FriendlyName : L"", CP_ACP);
    entry.description = NarrowOf(adapter->Description ? adapter->Description : L"", CP_ACP);
    entry.kind = KindOf(adapter->IfType);
    entry.up = adapter->OperStatus == IfOperStatusUp;
    entry.defaultGateway = HasDefaultGateway(*adapter);
    for (const auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr);
      if (!address || address->sin_family != AF_INET) continue;
      entry.address = DottedOf(address->sin_addr);
      if (!entry.address.empty()) found.push_back(entry);
    }
  }
  return found;
}
