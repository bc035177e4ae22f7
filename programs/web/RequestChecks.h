#pragma once
// Small checks of a request's headers and names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether a WebSocket or a form may come from this page: its Origin must be
// this very host ("http://" or "https://" and the Host header, letter case
// aside). A foreign page's script must not steer the player through a
// visitor's browser.
bool OriginMatchesHost(std::string_view origin, std::string_view host);

// The name in a Host header ("pc.local:7621" gives "pc.local", "[::1]:7621"
// gives "[::1]"); nothing when the header is no host and port.
std::optional<std::string_view> HostName(std::string_view host);

// Whether a request to this Host may be answered: an IP address, localhost,
// or one of names (this PC's own and those admitted by the user), letter
// case and a final dot aside. Any other name may be a foreign site's, made
// to point at this PC (DNS rebinding).
bool HostAdmitted(std::string_view host, const std::vector<std::string>& names);

// The value of cookie name in a Cookie header; nothing when it is not there.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

// The Content-Type of a page file, by its name's ending.
const char* ContentTypeFor(std::string_view name);

// The path of a request target, without its query.
std::string_view TargetPath(std::string_view target);
