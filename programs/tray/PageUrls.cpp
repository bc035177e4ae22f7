#include "programs/tray/PageUrls.h"

std::string LocalPageUrl(const std::string& listenAddress, std::uint16_t port) {
  std::string host = listenAddress;
  if (host == "0.0.0.0") host = "127.0.0.1";
  if (host == "::") host = "::1";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(port) + "/";
}

std::string ConnectPageUrl(const std::string& listenAddress, std::uint16_t port) {
  return LocalPageUrl(listenAddress, port) + "connect";
}
