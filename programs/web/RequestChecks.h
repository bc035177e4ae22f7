#pragma once
// Small checks of a request's headers and names.
#include <optional>
#include <string>
#include <string_view>

// Whether a WebSocket or a form may come from this page: its Origin must be
// this very host ("http://" or "https://" and the Host header, letter case
// aside). A foreign page's script must not steer the player through a
// visitor's browser.
bool OriginMatchesHost(std::string_view origin, std::string_view host);

// The value of cookie name in a Cookie header; nothing when it is not there.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

// The Content-Type of a page file, by its name's ending.
const char* ContentTypeFor(std::string_view name);

// The path of a request target, without its query.
std::string_view TargetPath(std::string_view target);
