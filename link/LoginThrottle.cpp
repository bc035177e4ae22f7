#include "link/LoginThrottle.h"

#include <algorithm>

#include "link/Limits.h"

std::uint32_t LoginThrottle::PauseFor(int failures) {
  if (failures < kFreeLoginFailures) return 0;
  const int doublings = failures - kFreeLoginFailures;
  if (doublings >= 5) return kMaxPauseMs;  // 1 s << 5 is past the cap already
  return std::min<std::uint32_t>(kFirstPauseMs << doublings, kMaxPauseMs);
}

std::uint32_t LoginThrottle::Failed(const std::string& peer, std::uint64_t nowMs) {
  Forget(nowMs);
  if (peers_.size() >= kMaxRememberedPeers && peers_.find(peer) == peers_.end()) {
    auto oldest = std::min_element(peers_.begin(), peers_.end(), [](const auto& a, const auto& b) {
      return a.second.lastFailureMs < b.second.lastFailureMs;
    });
    peers_.erase(oldest);
  }
  Record& record = peers_[peer];
  ++record.failures;
  record.lastFailureMs = nowMs;
  return PauseFor(record.failures);
}

void LoginThrottle::Succeeded(const std::string& peer) { peers_.erase(peer); }

std::uint32_t LoginThrottle::PauseLeft(const std::string& peer, std::uint64_t nowMs) const {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return 0;
  const std::uint64_t end = it->second.lastFailureMs + PauseFor(it->second.failures);
  return end > nowMs ? static_cast<std::uint32_t>(end - nowMs) : 0;
}

void LoginThrottle::Forget(std::uint64_t nowMs) {
  for (auto it = peers_.begin(); it != peers_.end();) {
    if (nowMs - it->second.lastFailureMs > kFailureMemoryMs)
      it = peers_.erase(it);
    else
      ++it;
  }
}
