#pragma once
// The browsers' login sessions: a random token in an HttpOnly cookie, ended
// after kSessionIdleMs without a request while no WebSocket of it is open.
// Each is the owner's (a login with the password) or a guest's (an invite).
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "programs/web/Role.h"
#include "settings/PasswordForm.h"

// count random bytes in lower-case hex; nothing when the system gave fewer.
std::optional<std::string> RandomHex(const RandomSource& random, std::size_t count);

class Sessions {
 public:
  explicit Sessions(const RandomSource& random) : random_(random) {}

  // A new session's token: kSessionTokenBytes random bytes in hex; nothing
  // when the system gave fewer random bytes. At kMaxSessions the one idle
  // longest ends first, never one of active (those with an open WebSocket);
  // a guest's new session ends a guest's, and so does one past
  // kMaxGuestSessions.
  std::optional<std::string> Create(std::uint64_t nowMs, const std::vector<std::string>& active,
                                    Role role = Role::kOwner);
  // Whether token is a live session; a live one counts as used now.
  bool Touch(const std::string& token, std::uint64_t nowMs);
  // The role of a session that has not ended; nothing for any other token.
  std::optional<Role> RoleOf(const std::string& token) const;
  void End(const std::string& token);
  void EndAll() { sessions_.clear(); }
  // Ends every session of role; the tokens that ended.
  std::vector<std::string> EndAll(Role role);
  // Ends the sessions idle too long; active ones (those with an open
  // WebSocket) count as used now.
  void Expire(std::uint64_t nowMs, const std::vector<std::string>& active);
  std::size_t Count() const { return sessions_.size(); }

 private:
  struct Session {
    std::uint64_t lastUsedMs;
    Role role;
  };
  const RandomSource& random_;
  // Ends the session of role (any role: none) idle longest, not one of
  // active; false when there is none.
  bool EndIdlest(std::optional<Role> role, const std::vector<std::string>& active);

  std::unordered_map<std::string, Session> sessions_;
};
