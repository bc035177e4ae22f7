#pragma once
// The browsers' login sessions: a random token in an HttpOnly cookie, ended
// after kSessionIdleMs without a request while no WebSocket of it is open.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "settings/PasswordForm.h"

class Sessions {
 public:
  explicit Sessions(const RandomSource& random) : random_(random) {}

  // A new session's token: kSessionTokenBytes random bytes in hex; nothing
  // when the system gave fewer random bytes. At kMaxSessions the one idle
  // longest ends first, never one of active (those with an open WebSocket).
  std::optional<std::string> Create(std::uint64_t nowMs, const std::vector<std::string>& active);
  // Whether token is a live session; a live one counts as used now.
  bool Touch(const std::string& token, std::uint64_t nowMs);
  void End(const std::string& token);
  void EndAll() { lastUsedMs_.clear(); }
  // Ends the sessions idle too long; active ones (those with an open
  // WebSocket) count as used now.
  void Expire(std::uint64_t nowMs, const std::vector<std::string>& active);
  std::size_t Count() const { return lastUsedMs_.size(); }

 private:
  const RandomSource& random_;
  std::unordered_map<std::string, std::uint64_t> lastUsedMs_;
};
