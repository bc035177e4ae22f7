#include "programs/web/Sessions.h"

#include <algorithm>
#include <stdexcept>

#include "programs/web/WebLimits.h"

std::string Sessions::Create(std::uint64_t nowMs) {
  Expire(nowMs, {});
  if (lastUsedMs_.size() >= kMaxSessions) {
    const auto oldest = std::min_element(lastUsedMs_.begin(), lastUsedMs_.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    lastUsedMs_.erase(oldest);
  }
  const Bytes bytes = random_.Generate(kSessionTokenBytes);
  if (bytes.size() != kSessionTokenBytes) throw std::runtime_error("no random bytes for a session");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const std::uint8_t byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0xF];
  }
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
