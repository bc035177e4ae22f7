#pragma once
// The addresses a browser opens to reach taveno-web.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "programs/common/NetworkAddresses.h"

// "http://ADDR:PORT/": the addresses a phone on the same network opens, the
// likeliest first. Listening on 0.0.0.0, those of the PC's adapters that a
// phone reaches; on one address, that one (none when it is loopback).
std::vector<std::string> PhoneUrls(const std::string& listenAddress, std::uint16_t port,
                                   const std::vector<AdapterAddress>& adapters);

// The lines taveno-web prints at start: "http://ADDR:PORT/ ..." for each
// address a browser can use, the phones' first, then the one for this PC's
// own browser and the Connect page (shown only to this PC).
std::vector<std::string> BrowserUrls(const std::string& listenAddress, std::uint16_t port,
                                     const std::vector<AdapterAddress>& adapters);
inline std::vector<std::string> BrowserUrls(const std::string& listenAddress, std::uint16_t port) {
  return BrowserUrls(listenAddress, port, LocalAdapterAddresses());
}

// For the Connect page of a bridge listening there: the phones' addresses,
// read from the system afresh each time (they change), and what the page
// says when there are none.
std::function<std::vector<std::string>()> PhoneUrlSource(const std::string& listenAddress, std::uint16_t port);
std::string NoPhoneUrlHint(const std::string& listenAddress, std::uint16_t port);
