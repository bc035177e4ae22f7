/*
 * Builds the page's addresses, and the text for when a phone has none, from the listen address and
 * port alone.
 */
#include "programs/tray/PageUrls.h"

#include "programs/common/HostPort.h"

std::string LocalPageUrl(const std::string& listenAddress, std::uint16_t port) {
  std::string host = listenAddress;
  if (host == "0.0.0.0") host = "127.0.0.1";
  if (host == "::") host = "::1";
  return "http://" + HostPortText(host, port) + "/";
}

std::string ConnectPageUrl(const std::string& listenAddress, std::uint16_t port) {
  return LocalPageUrl(listenAddress, port) + "connect";
}

std::string NoPhoneAddressText(const std::string& listenAddress, std::uint16_t port) {
  if (listenAddress == "0.0.0.0")
    return "None yet: this PC has no network address that a phone could open. Join it to the phone's "
           "network (Wi-Fi or a cable), then open this window again.";
  return "None: the web remote listens on " + listenAddress +
         " only, which a phone cannot reach. Start it with --listen 0.0.0.0:" + std::to_string(port) + ".";
}
