#pragma once
// This PC's IPv4 addresses as the system reports them (one list for every
// program that names them), and the choice of those a phone on the same
// network can open. The choice is platform-free; only the reading is not.
#include <string>
#include <string_view>
#include <vector>

enum class AdapterKind { kWired, kWireless, kLoopback, kTunnel, kOther };

struct AdapterAddress {
  std::string address;      // dotted IPv4
  std::string adapter;      // the name people see: "Ethernet", "vEthernet (WSL)", "wlan0"
  std::string description;  // the driver's: "Hyper-V Virtual Ethernet Adapter" (the name where there is none)
  AdapterKind kind = AdapterKind::kOther;
  bool up = true;
  bool defaultGateway = false;  // the default route leaves through this adapter
};

// Every IPv4 address of every adapter, in the system's order; empty when the
// system cannot tell.
std::vector<AdapterAddress> LocalAdapterAddresses();

bool IsLoopbackAddress(std::string_view dotted);   // 127.0.0.0/8
bool IsLinkLocalAddress(std::string_view dotted);  // 169.254.0.0/16, self-assigned

// A virtual machine's or container's switch on this PC (Hyper-V, WSL,
// VirtualBox, VMware, Docker), or a VPN tunnel: phones do not reach it.
bool IsVirtualAdapter(const AdapterAddress& address);

// The addresses a phone on the same network opens: up, neither loopback nor
// self-assigned, not on a virtual adapter (one that carries the default
// route stays: Hyper-V's external switch is the PC's own cable); those with
// the default gateway first, the others after them in the system's order.
std::vector<AdapterAddress> PhoneReachable(const std::vector<AdapterAddress>& all);

// Whether a peer's address is this PC's own: loopback, or one of its adapters'.
bool IsThisPc(std::string_view dotted, const std::vector<AdapterAddress>& all);
