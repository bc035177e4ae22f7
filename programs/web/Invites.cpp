/*
 * Keeps one invite token, made when first asked for, and builds the link that carries it; an empty
 * token_ stands for having none.
 */
#include "programs/web/Invites.h"

#include "programs/web/Sessions.h"
#include "programs/web/WebLimits.h"

std::optional<std::string> Invites::Token() {
  if (token_.empty()) Renew();
  if (token_.empty()) return std::nullopt;
  return token_;
}

// Without random bytes the token becomes empty rather than staying the old one, so a renewal
// revokes even then.
void Invites::Renew() { token_ = RandomHex(random_, kInviteTokenBytes).value_or(""); }

// The empty check keeps an empty token from matching the empty token_.
bool Invites::Accepts(std::string_view token) const { return !token_.empty() && ConstantTimeEquals(token, token_); }

namespace {

bool IsLoopbackHost(std::string_view host) {
  std::string_view name = host;
  if (!name.empty() && name.front() == '[') {
    // "[::1]:8080" gives "::1"; the port goes with the bracket.
    name = name.substr(1, name.find(']') - 1);
  } else if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) {
    name = name.substr(0, colon);
  }
  return name.empty() || name.rfind("127.", 0) == 0 || name == "::1" || name == "localhost";
}

}  // namespace

std::string InviteLink(std::string_view requestHost, const std::vector<std::string>& phoneUrls,
                       std::string_view token) {
  const std::string page = IsLoopbackHost(requestHost) && !phoneUrls.empty()
                               ? phoneUrls.front()
                               : "http://" + std::string(requestHost) + "/";
  return page + "#invite=" + std::string(token);
}
