#pragma once
// The addresses a browser opens to reach taveno-web.
#include <cstdint>
#include <string>
#include <vector>

// This PC's IPv4 addresses, loopback ones included; from the system.
std::vector<std::string> LocalIPv4Addresses();

// "http://ADDR:PORT/ ..." lines, one per address a browser can use: with
// 0.0.0.0 every address of the PC (of the others' network first), else the
// one listened on.
std::vector<std::string> BrowserUrls(const std::string& listenAddress, std::uint16_t port,
                                     const std::vector<std::string>& localAddresses);
inline std::vector<std::string> BrowserUrls(const std::string& listenAddress, std::uint16_t port) {
  return BrowserUrls(listenAddress, port, listenAddress == "0.0.0.0" ? LocalIPv4Addresses()
                                                                     : std::vector<std::string>());
}
