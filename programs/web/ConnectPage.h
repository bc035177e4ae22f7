#pragma once
// GET /connect: the address a phone opens, as a QR code and as text, for the
// browser of the PC that runs taveno-web only. The addresses of the PC's
// networks are nobody else's business, and a phone that got this far has
// one already.
#include <string>
#include <string_view>
#include <vector>

#include "programs/web/HttpTypes.h"

// Whether a request comes from a browser on this PC: from a loopback address,
// and to a loopback name (so that a foreign site whose name points at
// 127.0.0.1 cannot read the page through a visitor's browser).
bool IsFromThisPc(std::string_view peer, std::string_view host);

// The page, or the refusal for another device. phoneUrls: the likeliest
// first; none: noneHint says why and what to do.
HttpResponse ConnectPage(const HttpRequest& request, const std::vector<std::string>& phoneUrls,
                         const std::string& noneHint);
