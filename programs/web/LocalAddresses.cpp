#include "programs/web/LocalAddresses.h"

namespace {

bool IsLoopback(const std::string& address) { return address.rfind("127.", 0) == 0; }

std::string Url(const std::string& address, std::uint16_t port) {
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  return "http://" + host + ":" + std::to_string(port) + "/";
}

}  // namespace

std::vector<std::string> BrowserUrls(const std::string& listenAddress, std::uint16_t port,
                                     const std::vector<std::string>& localAddresses) {
  std::vector<std::string> urls;
  if (listenAddress != "0.0.0.0") {
    urls.push_back(Url(listenAddress, port) +
                   (IsLoopback(listenAddress) ? " in a browser on this PC" : " in a browser of the same network"));
    return urls;
  }
  for (const std::string& address : localAddresses)
    if (!IsLoopback(address)) urls.push_back(Url(address, port) + " on a phone or PC of the same network");
  urls.push_back(Url("127.0.0.1", port) + " in a browser on this PC");
  return urls;
}
