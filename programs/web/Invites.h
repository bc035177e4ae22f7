#pragma once
// The owner's invite for guests: one random token at a time, in a link the
// owner shows as a QR code. The same token serves until the owner renews it,
// which ends every guest's access (the bridge ends their sessions).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/PasswordForm.h"

class Invites {
 public:
  explicit Invites(const RandomSource& random) : random_(random) {}

  // The current token (kInviteTokenBytes random bytes in hex), made at the
  // first ask; nothing while the system gives no random bytes.
  std::optional<std::string> Token();
  // A new token; the old one is refused from now on (without random bytes
  // from the system, every one is until the next Token()).
  void Renew();
  // Whether token is the current one (in constant time); none is before the
  // first ask.
  bool Accepts(std::string_view token) const;

 private:
  const RandomSource& random_;
  std::string token_;
};

// "http://ADDR:PORT/#invite=TOKEN", to be opened on a guest's phone: at the
// address the owner's browser used when it is not this PC's loopback (it
// reached taveno-web over the network), else the first of phoneUrls (the
// PC's addresses a phone reaches, likeliest first), else the owner's own.
// The token after "#" never goes out in a request, so no log and no Referer
// holds it.
std::string InviteLink(std::string_view requestHost, const std::vector<std::string>& phoneUrls,
                       std::string_view token);
