#pragma once
// The page's addresses as this PC's own browser opens them.
#include <cstdint>
#include <string>
#include <vector>

// "http://127.0.0.1:7621/" for a bridge that listens on every address (or
// on loopback), else the one address it listens on.
std::string LocalPageUrl(const std::string& listenAddress, std::uint16_t port);
// The page with the QR code for a phone: LocalPageUrl + "connect".
std::string ConnectPageUrl(const std::string& listenAddress, std::uint16_t port);

// The addresses a phone opens, from the bridge's list of browser addresses
// ("http://ADDR:PORT/ ..." lines): the URLs of this PC's networks, the one
// with the default gateway first; where the bridge listens on loopback only,
// that one, said to work on this PC alone.
std::vector<std::string> PhoneAddresses(const std::vector<std::string>& browserUrls);
