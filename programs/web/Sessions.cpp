#include "programs/web/Sessions.h"

#include <algorithm>

#include "programs/web/WebLimits.h"

std::optional<std::string> RandomHex(const RandomSource& random, std::size_t count) {
  Bytes bytes = random.Generate(count);
  if (bytes.size() != count) {
    SecureClear(bytes.data(), bytes.size());
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : bytes) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  SecureClear(bytes.data(), bytes.size());
  return hex;
}

std::optional<std::string> Sessions::Create(std::uint64_t nowMs, const std::vector<std::string>& active, Role role) {
  std::optional<std::string> token = RandomHex(random_, kSessionTokenBytes);
  if (!token) return std::nullopt;
  Expire(nowMs, active);
  if (role == Role::kGuest) {
    const auto guests = std::count_if(sessions_.begin(), sessions_.end(),
                                      [](const auto& session) { return session.second.role == Role::kGuest; });
    if (static_cast<std::size_t>(guests) >= kMaxGuestSessions || sessions_.size() >= kMaxSessions)
      EndIdlest(Role::kGuest, active);
  }
  if (sessions_.size() >= kMaxSessions) EndIdlest(std::nullopt, active);
  sessions_[*token] = Session{nowMs, role};
  return token;
}

bool Sessions::EndIdlest(std::optional<Role> role, const std::vector<std::string>& active) {
  // Active sessions count as used now: the one idle longest is another.
  const auto isActive = [&](const std::string& token) {
    return std::find(active.begin(), active.end(), token) != active.end();
  };
  auto idlest = sessions_.end();
  for (auto session = sessions_.begin(); session != sessions_.end(); ++session)
    if ((!role || session->second.role == *role) && !isActive(session->first) &&
        (idlest == sessions_.end() || session->second.lastUsedMs < idlest->second.lastUsedMs))
      idlest = session;
  if (idlest == sessions_.end()) return false;
  sessions_.erase(idlest);
  return true;
}

bool Sessions::Touch(const std::string& token, std::uint64_t nowMs) {
  const auto session = sessions_.find(token);
  if (session == sessions_.end()) return false;
  if (nowMs - session->second.lastUsedMs > kSessionIdleMs) {
    sessions_.erase(session);
    return false;
  }
  session->second.lastUsedMs = nowMs;
  return true;
}

std::optional<Role> Sessions::RoleOf(const std::string& token) const {
  const auto session = sessions_.find(token);
  if (session == sessions_.end()) return std::nullopt;
  return session->second.role;
}

void Sessions::End(const std::string& token) { sessions_.erase(token); }

std::vector<std::string> Sessions::EndAll(Role role) {
  std::vector<std::string> ended;
  for (auto session = sessions_.begin(); session != sessions_.end();) {
    if (session->second.role == role) {
      ended.push_back(session->first);
      session = sessions_.erase(session);
    } else {
      ++session;
    }
  }
  return ended;
}

void Sessions::Expire(std::uint64_t nowMs, const std::vector<std::string>& active) {
  for (const std::string& token : active)
    if (const auto session = sessions_.find(token); session != sessions_.end()) session->second.lastUsedMs = nowMs;
  for (auto session = sessions_.begin(); session != sessions_.end();) {
    if (nowMs - session->second.lastUsedMs > kSessionIdleMs)
      session = sessions_.erase(session);
    else
      ++session;
  }
}
