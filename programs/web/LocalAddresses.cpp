#include "programs/web/LocalAddresses.h"

namespace {

bool IsLoopback(const std::string& address) { return IsLoopbackAddress(address) || address == "::1"; }

std::string Url(const std::string& address, std::uint16_t port) {
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  return "http://" + host + ":" + std::to_string(port) + "/";
}

}  // namespace

std::vector<std::string> PhoneUrls(const std::string& listenAddress, std::uint16_t port,
                                   const std::vector<AdapterAddress>& adapters) {
  std::vector<std::string> urls;
  if (listenAddress != "0.0.0.0") {
    if (!IsLoopback(listenAddress)) urls.push_back(Url(listenAddress, port));
    return urls;
  }
  for (const AdapterAddress& adapter : PhoneReachable(adapters)) urls.push_back(Url(adapter.address, port));
  return urls;
}

std::vector<std::string> BrowserUrls(const std::string& listenAddress, std::uint16_t port,
                                     const std::vector<AdapterAddress>& adapters) {
  std::vector<std::string> lines;
  for (const std::string& url : PhoneUrls(listenAddress, port, adapters))
    lines.push_back(url + (listenAddress == "0.0.0.0" ? " on a phone or PC of the same network"
                                                      : " in a browser of the same network"));
  if (listenAddress == "0.0.0.0" || IsLoopback(listenAddress)) {
    const std::string here = Url(IsLoopback(listenAddress) ? listenAddress : "127.0.0.1", port);
    lines.push_back(here + " in a browser on this PC");
    lines.push_back(here + "connect on this PC to connect a phone: a QR code of the address to scan");
  }
  return lines;
}

std::function<std::vector<std::string>()> PhoneUrlSource(const std::string& listenAddress, std::uint16_t port) {
  return [listenAddress, port] { return PhoneUrls(listenAddress, port, LocalAdapterAddresses()); };
}

std::string NoPhoneUrlHint(const std::string& listenAddress, std::uint16_t port) {
  if (listenAddress == "0.0.0.0")
    return "This PC has no network address that a phone could open: join the PC to the phone's network "
           "(Wi-Fi or a cable), then reload this page.";
  return "taveno-web listens on " + listenAddress + " only, which a phone cannot reach: start it with --listen 0.0.0.0:" +
         std::to_string(port) + ".";
}
