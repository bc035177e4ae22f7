#include "programs/web/Sessions.h"

#include <algorithm>

#include "programs/web/WebLimits.h"

std::optional<std::string> Sessions::Create(std::uint64_t nowMs, const std::vector<std::string>& active) {
  Bytes bytes = random_.Generate(kSessionTokenBytes);
  if (bytes.size() != kSessionTokenBytes) {
    SecureClear(bytes.data(), bytes.size());
    return std::nullopt;
  }
  Expire(nowMs, active);
  if (lastUsedMs_.size() >= kMaxSessions) {
    // Active sessions count as used now: the one idle longest is another.
    const auto isActive = [&](const std::string& token) {
      return std::find(active.begin(), active.end(), token) != active.end();
    };
    auto oldest = lastUsedMs_.end();
    for (auto session = lastUsedMs_.begin(); session != lastUsedMs_.end(); ++session)
      if (!isActive(session->first) && (oldest == lastUsedMs_.end() || session->second < oldest->second))
        oldest = session;
    if (oldest != lastUsedMs_.end()) lastUsedMs_.erase(oldest);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const std::uint8_t byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0xF];
  }
  SecureClear(bytes.data(), bytes.size());
  lastUsedMs_[token] = nowMs;
  return token;
}

bool Sessions::Touch(const std::string& token, std::uint64_t nowMs) {
  const auto session = lastUsedMs_.find(token);
  if (session == lastUsedMs_.end()) return false;
  if (nowMs - session->second > kSessionIdleMs) {
    lastUsedMs_.erase(session);
    return false;
  }
  session->second = nowMs;
  return true;
}

void Sessions::End(const std::string& token) { lastUsedMs_.erase(token); }

void Sessions::Expire(std::uint64_t nowMs, const std::vector<std::string>& active) {
  for (const std::string& token : active)
    if (const auto session = lastUsedMs_.find(token); session != lastUsedMs_.end()) session->second = nowMs;
  for (auto session = lastUsedMs_.begin(); session != lastUsedMs_.end();) {
    if (nowMs - session->second > kSessionIdleMs)
      session = lastUsedMs_.erase(session);
    else
      ++session;
  }
}
