/*
 * Builds the HTML page with the addresses a phone can open, or a 403 with a JSON error.
 * ConnectPage first asks IsFromThisPc, which needs both the peer address and the Host name to be
 * loopback; a refusal repeats the port of the request's own Host in its hint. Otherwise PageBody
 * makes the middle part from the addresses, and kHead and kTail go around it. Addresses and the
 * hint pass through Escaped before they enter the HTML.
 */
#include "programs/web/ConnectPage.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "programs/common/AsciiCase.h"
#include "programs/web/RequestChecks.h"

namespace {

// Four numbers of 0 to 255 with dots between them, the first 127.
bool IsLoopbackIpv4(std::string_view address) {
  int parts = 0;
  while (true) {
    std::size_t digits = 0;
    unsigned value = 0;
    // Three digits at most keep value below 1000, so it cannot overflow. In "1270.0.0.1" the
    // fourth digit then stands where a dot must be, and the address fails.
    while (digits < address.size() && address[digits] >= '0' && address[digits] <= '9' && digits < 3)
      value = value * 10 + static_cast<unsigned>(address[digits++] - '0');
    if (digits == 0 || value > 255 || (parts == 0 && value != 127)) return false;
    address.remove_prefix(digits);
    if (++parts == 4) return address.empty();
    if (address.empty() || address.front() != '.') return false;
    address.remove_prefix(1);
  }
}

bool IsLoopbackIp(std::string_view address) {
  if (address.substr(0, 7) == "::ffff:") address.remove_prefix(7);  // an IPv4 peer on an IPv6 socket
  return address == "::1" || IsLoopbackIpv4(address);
}

// ":7621" from a Host header "192.168.1.20:7621"; "" when it names none.
std::string PortOf(std::string_view host) {
  // In "[::1]:7621" the last colon follows the bracket and gives ":7621"; in "[::1]" it lies
  // inside the address, with a ']' after it, so there is no port.
  const std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || host.find(']', colon) != std::string_view::npos) return "";
  return std::string(host.substr(colon));
}

// Replaces the characters that could open a tag or end a quoted attribute, as PageBody puts the
// result in both places. Each input character is looked at once, so the '&' of a replacement is
// not escaped again.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Leaves main and the section open for PageBody's part; kTail closes them, so the two must change
// together.
constexpr char kHead[] =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<meta name=\"color-scheme\" content=\"dark light\">\n"
    "<title>Connect a phone – Taveno</title>\n<link rel=\"icon\" href=\"icon.svg\" type=\"image/svg+xml\">\n"
    "<link rel=\"stylesheet\" href=\"style.css\">\n<script type=\"module\" src=\"connect.js\"></script>\n"
    "</head>\n<body>\n<header class=\"bar\"><h1>Connect a phone</h1></header>\n<main>\n"
    "<section class=\"card connect\">\n";
constexpr char kTail[] = "</section>\n</main>\n</body>\n</html>\n";

std::string PageBody(const std::vector<std::string>& phoneUrls, const std::string& noneHint) {
  if (phoneUrls.empty()) return "<p id=\"connect-none\" class=\"error\">" + Escaped(noneHint) + "</p>\n";
  const std::string first = Escaped(phoneUrls.front());
  std::string body =
      "<p class=\"hint\">To connect a phone: scan with the phone's camera; the phone must be on the same "
      "network.</p>\n"
      "<div id=\"qr\" class=\"qr-box\" data-url=\"" + first + "\"></div>\n"
      "<p class=\"address\"><a id=\"address\" href=\"" + first + "\">" + first + "</a></p>\n";
  if (phoneUrls.size() > 1) {
    body += "<h2>The PC's other addresses</h2>\n"
            "<p class=\"hint\">If the phone cannot open the one above, try one of these.</p>\n"
            "<ul id=\"other-addresses\" class=\"addresses\">\n";
    // Starts at 1, as the first address is already shown above: three addresses give two buttons.
    for (std::size_t i = 1; i < phoneUrls.size(); ++i) {
      const std::string url = Escaped(phoneUrls[i]);
      body += "<li><button type=\"button\" class=\"link\" data-url=\"" + url + "\">" + url + "</button></li>\n";
    }
    body += "</ul>\n";
  }
  return body;
}

}  // namespace

bool IsFromThisPc(std::string_view peer, std::string_view host) {
  if (!IsLoopbackIp(peer)) return false;
  const std::optional<std::string_view> named = HostName(host);
  if (!named) return false;
  std::string_view name = *named;
  // A full domain name may end in a dot: "localhost." becomes "localhost".
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  // "[::1]" becomes "::1", the form IsLoopbackIp compares with.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  return EqualsIgnoringCase(name, "localhost") || IsLoopbackIp(name);
}

HttpResponse ConnectPage(const HttpRequest& request, const std::vector<std::string>& phoneUrls,
                         const std::string& noneHint) {
  HttpResponse response;
  response.headers.emplace_back("Cache-Control", "no-store");  // the PC's addresses change
  if (!IsFromThisPc(request.peer, request.host)) {
    response.status = 403;
    response.contentType = "application/json";
    response.body = nlohmann::json{{"error", "the Connect page is shown only in a browser on the PC that runs "
                                             "taveno-web: open http://127.0.0.1" + PortOf(request.host) +
                                             "/connect there"}}
                        .dump();
    return response;
  }
  response.contentType = "text/html; charset=utf-8";
  response.body = kHead + PageBody(phoneUrls, noneHint) + kTail;
  return response;
}
