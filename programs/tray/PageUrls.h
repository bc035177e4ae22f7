#pragma once
// The page's addresses as this PC's own browser opens them.
#include <cstdint>
#include <string>

// "http://127.0.0.1:7621/" for a bridge that listens on every address (or
// on loopback), else the one address it listens on.
std::string LocalPageUrl(const std::string& listenAddress, std::uint16_t port);
// The page with the QR code for a phone: LocalPageUrl + "connect".
std::string ConnectPageUrl(const std::string& listenAddress, std::uint16_t port);

// What the Connect window says where no address is there for a phone.
std::string NoPhoneAddressText(const std::string& listenAddress, std::uint16_t port);
