#include "fuzz/LinkModel.h"

#include <algorithm>

#include "link/Limits.h"
#include "tests/native/ReferenceModels.h"

void CutFrames(std::string& buffer, std::string_view bytes, std::vector<std::string>& texts) {
  buffer.append(bytes);
  model::DropLeadingNoise(buffer);
  for (;;) {
    model::Unpacked frame = model::UnpackMessage(buffer);
    if (!frame.removed) break;
    model::DropLeadingNoise(buffer);
    if (!frame.text.empty()) texts.push_back(std::move(frame.text));
  }
}

// Three wrong passwords are free; then 1 s, doubling, at most 30 s.
std::uint32_t ThrottleModel::Pause(int failures) {
  if (failures < kFreeLoginFailures) return 0;
  std::uint64_t pause = kFirstPauseMs;
  for (int i = kFreeLoginFailures; i < failures && pause < kMaxPauseMs; ++i) pause *= 2;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(pause, kMaxPauseMs));
}

bool ThrottleModel::InPause(const Address& a, std::uint64_t now) { return a.lastFailure + Pause(a.failures) > now; }

bool ThrottleModel::AllInPause(std::uint64_t now) const {
  for (const Address& a : remembered_)
    if (!InPause(a, now)) return false;
  return true;
}

std::uint32_t ThrottleModel::UntilFirstPauseEnds(std::uint64_t now) const {
  std::uint64_t first = UINT64_MAX;
  for (const Address& a : remembered_) first = std::min(first, a.lastFailure + Pause(a.failures));
  return first > now ? static_cast<std::uint32_t>(first - now) : 0;
}

std::uint32_t ThrottleModel::Failed(const std::string& peer, std::uint64_t now) {
  // Five minutes after its last failure an address is forgotten.
  remembered_.erase(std::remove_if(remembered_.begin(), remembered_.end(),
                                   [now](const Address& a) { return now - a.lastFailure > kFailureMemoryMs; }),
                    remembered_.end());
  for (Address& a : remembered_) {
    if (a.peer != peer) continue;
    ++a.failures;
    a.lastFailure = now;
    return Pause(a.failures);
  }
  if (remembered_.size() < kMaxRememberedPeers) {
    remembered_.push_back({peer, 1, now});
    return Pause(1);
  }
  // Full: while every address is in its pause the newcomer is held and
  // nothing is forgotten; else it takes the place and the failures of the
  // one out of its pause whose last failure is oldest (the smaller address
  // text of two at the same time).
  if (AllInPause(now)) return UntilFirstPauseEnds(now);
  Address* displaced = nullptr;
  for (Address& a : remembered_) {
    if (InPause(a, now)) continue;
    if (!displaced || a.lastFailure < displaced->lastFailure ||
        (a.lastFailure == displaced->lastFailure && a.peer < displaced->peer))
      displaced = &a;
  }
  *displaced = {peer, displaced->failures + 1, now};
  return Pause(displaced->failures);
}

void ThrottleModel::Succeeded(const std::string& peer) {
  remembered_.erase(std::remove_if(remembered_.begin(), remembered_.end(),
                                   [&peer](const Address& a) { return a.peer == peer; }),
                    remembered_.end());
}

std::uint32_t ThrottleModel::PauseLeft(const std::string& peer, std::uint64_t now) const {
  std::size_t stillRemembered = 0;
  for (const Address& a : remembered_) {
    if (now - a.lastFailure > kFailureMemoryMs) continue;
    ++stillRemembered;
    if (a.peer != peer) continue;
    return InPause(a, now) ? static_cast<std::uint32_t>(a.lastFailure + Pause(a.failures) - now) : 0;
  }
  if (stillRemembered < kMaxRememberedPeers || !AllInPause(now)) return 0;
  return UntilFirstPauseEnds(now);
}
