#include "link/LoginThrottle.h"

#include <algorithm>
#include <limits>

#include "link/Limits.h"

std::uint32_t LoginThrottle::PauseFor(int failures) {
  if (failures < kFreeLoginFailures) return 0;
  const int doublings = failures - kFreeLoginFailures;
  if (doublings >= 5) return kMaxPauseMs;  // 1 s << 5 is past the cap already
  return std::min<std::uint32_t>(kFirstPauseMs << doublings, kMaxPauseMs);
}

std::uint64_t LoginThrottle::PauseEndMs(const Record& record) {
  return record.lastFailureMs + PauseFor(record.failures);
}

bool LoginThrottle::Remembered(const Record& record, std::uint64_t nowMs) {
  return nowMs - record.lastFailureMs <= kFailureMemoryMs;
}

std::uint32_t LoginThrottle::Failed(const std::string& peer, std::uint64_t nowMs) {
  Forget(nowMs);
  auto known = peers_.find(peer);
  if (known == peers_.end() && peers_.size() >= kMaxRememberedPeers) {
    auto displaced = Displaceable(nowMs);
    // Every address is in its pause: the caller should have asked PauseLeft;
    // the newcomer is held as they are, and nothing is forgotten for it.
    if (displaced == peers_.end()) return FirstPauseLeft(nowMs);
    const int failures = displaced->second.failures;
    peers_.erase(displaced);
    known = peers_.emplace(peer, Record{failures, nowMs}).first;
  } else if (known == peers_.end()) {
    known = peers_.emplace(peer, Record{}).first;
  }
  Record& record = known->second;
  ++record.failures;
  record.lastFailureMs = nowMs;
  return PauseFor(record.failures);
}

void LoginThrottle::Succeeded(const std::string& peer) { peers_.erase(peer); }

std::uint32_t LoginThrottle::PauseLeft(const std::string& peer, std::uint64_t nowMs) const {
  auto it = peers_.find(peer);
  if (it == peers_.end()) {
    if (peers_.size() < kMaxRememberedPeers || Displaceable(nowMs) != peers_.end()) return 0;
    return FirstPauseLeft(nowMs);
  }
  if (!Remembered(it->second, nowMs)) return 0;
  const std::uint64_t end = PauseEndMs(it->second);
  return end > nowMs ? static_cast<std::uint32_t>(end - nowMs) : 0;
}

LoginThrottle::Table::const_iterator LoginThrottle::Displaceable(std::uint64_t nowMs) const {
  auto oldest = peers_.end();
  for (auto it = peers_.begin(); it != peers_.end(); ++it) {
    if (!Remembered(it->second, nowMs)) return it;
    if (PauseEndMs(it->second) > nowMs) continue;
    // Of two at the same time, the smaller address text: the same choice in
    // every build, whatever the table's order.
    if (oldest == peers_.end() || it->second.lastFailureMs < oldest->second.lastFailureMs ||
        (it->second.lastFailureMs == oldest->second.lastFailureMs && it->first < oldest->first))
      oldest = it;
  }
  return oldest;
}

std::uint32_t LoginThrottle::FirstPauseLeft(std::uint64_t nowMs) const {
  std::uint64_t firstEnd = std::numeric_limits<std::uint64_t>::max();
  for (const auto& [peer, record] : peers_) firstEnd = std::min(firstEnd, PauseEndMs(record));
  return firstEnd > nowMs ? static_cast<std::uint32_t>(firstEnd - nowMs) : 0;
}

void LoginThrottle::Forget(std::uint64_t nowMs) {
  for (auto it = peers_.begin(); it != peers_.end();) {
    if (!Remembered(it->second, nowMs))
      it = peers_.erase(it);
    else
      ++it;
  }
}
