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

std::vector<std::string> PhoneAddresses(const std::vector<std::string>& browserUrls) {
  std::vector<std::string> phones, thisPc;
  for (const std::string& line : browserUrls) {
    const std::string url = line.substr(0, line.find(' '));
    const bool loopback = url.rfind("http://127.", 0) == 0 || url.rfind("http://[::1]", 0) == 0;
    (loopback ? thisPc : phones).push_back(url);
  }
  if (!phones.empty()) return phones;
  for (std::string& url : thisPc) url += " (this PC only: the web remote listens on its loopback address)";
  return thisPc;
}
