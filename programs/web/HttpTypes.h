#pragma once
// An HTTP request and response as the bridge's logic sees them, apart from
// the library that reads and writes them.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // "/login", "/?x=1"
  std::string host;    // the Host header
  std::optional<std::string> origin;
  std::string cookie;  // the Cookie header(s), joined by "; "
  std::string body;
  std::string peer;  // the browser's IP address
};

struct HttpResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  // Beyond those every response has (see Bridge).
  std::vector<std::pair<std::string, std::string>> headers;
};

// One file of the page, built into the program.
struct PageFile {
  const char* name;  // "index.html"
  const unsigned char* data;
  std::size_t size;
};
