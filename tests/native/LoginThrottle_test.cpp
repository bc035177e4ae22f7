// The memory of wrong passwords: per address, for a few minutes after the
// last one, for a bounded number of addresses.
#include "link/LoginThrottle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "link/Limits.h"

namespace {

// Plays a history of calls into a fresh LoginThrottle, then reads what one more Failed returns or
// what PauseLeft says. The caller hands in the time with each call that needs it, so five minutes
// pass without waiting. Times are milliseconds counted on from kStart, and the limits come from
// the same constants the throttle is built on.
constexpr std::uint64_t kStart = 1'000'000;

std::string Peer(std::size_t i) { return "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256); }

// Three failures from the address at the time: its first pause begins.
void ThreeFailures(LoginThrottle& throttle, const std::string& peer, std::uint64_t at) {
  for (int i = 0; i < kFreeLoginFailures; ++i) throttle.Failed(peer, at);
}

TEST(LoginThrottle, RemembersEachAddressForFiveMinutesAndAtMostTheNewest256) {
  struct Case {
    const char* what;
    std::function<void(LoginThrottle&)> history;
    std::string peer;     // asked afterwards
    std::uint64_t askAt;  // when
    std::uint32_t pause;  // what a further failure from it brings
  } cases[] = {
      {"the third failure pauses a second", [](LoginThrottle& t) { t.Failed("a", kStart); t.Failed("a", kStart); },
       "a", kStart, kFirstPauseMs},
      {"still remembered five minutes after the last failure", [](LoginThrottle& t) { ThreeFailures(t, "a", kStart); },
       "a", kStart + kFailureMemoryMs, 2 * kFirstPauseMs},
      {"forgotten a moment later", [](LoginThrottle& t) { ThreeFailures(t, "a", kStart); }, "a",
       kStart + kFailureMemoryMs + 1, 0},
      {"each failure starts the five minutes again",
       [](LoginThrottle& t) {
         ThreeFailures(t, "a", kStart);
         // This fourth failure comes on the last millisecond that still counts and moves the end
         // of the memory to kStart + 2 * kFailureMemoryMs; the fifth, asked there, brings 4 *
         // kFirstPauseMs instead of 0.
         t.Failed("a", kStart + kFailureMemoryMs);
       },
       "a", kStart + 2 * kFailureMemoryMs, 4 * kFirstPauseMs},
      {"a right password forgives", [](LoginThrottle& t) { ThreeFailures(t, "a", kStart); t.Succeeded("a"); }, "a",
       kStart, 0},
      {"another address is not paused", [](LoginThrottle& t) { ThreeFailures(t, "a", kStart); }, "b", kStart, 0},
      {"256 addresses are all remembered",
       [](LoginThrottle& t) {
         // The addresses fail a millisecond apart, so exactly one is the oldest, and 256 ms is far
         // below five minutes, so age alone forgets none.
         for (std::size_t i = 0; i < kMaxRememberedPeers; ++i) ThreeFailures(t, Peer(i), kStart + i);
       },
       Peer(0), kStart + kMaxRememberedPeers, 2 * kFirstPauseMs},
      {"the 257th forgets the oldest",
       [](LoginThrottle& t) {
         for (std::size_t i = 0; i <= kMaxRememberedPeers; ++i) ThreeFailures(t, Peer(i), kStart + i);
       },
       Peer(0), kStart + kMaxRememberedPeers, 0},
      {"the 257th keeps the second oldest",
       [](LoginThrottle& t) {
         for (std::size_t i = 0; i <= kMaxRememberedPeers; ++i) ThreeFailures(t, Peer(i), kStart + i);
       },
       Peer(1), kStart + kMaxRememberedPeers, 2 * kFirstPauseMs},
      {"the oldest is the one whose last failure is oldest",
       [](LoginThrottle& t) {
         for (std::size_t i = 0; i < kMaxRememberedPeers; ++i) ThreeFailures(t, Peer(i), kStart + i);
         t.Failed(Peer(0), kStart + 1000);  // now Peer(1) is the oldest
         ThreeFailures(t, "new", kStart + 1001);
       },
       Peer(0), kStart + 1002, 4 * kFirstPauseMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginThrottle throttle;
    c.history(throttle);
    // The question is itself a failure: after three in the history it is the fourth and doubles
    // the pause, while a forgotten address starts over and gets 0.
    EXPECT_EQ(throttle.Failed(c.peer, c.askAt), c.pause);
  }
}

TEST(LoginThrottle, WhatIsLeftOfAPauseShrinksWithTime) {
  LoginThrottle throttle;
  ThreeFailures(throttle, "a", kStart);
  EXPECT_EQ(throttle.PauseLeft("a", kStart), kFirstPauseMs);
  EXPECT_EQ(throttle.PauseLeft("a", kStart + 400), kFirstPauseMs - 400);
  EXPECT_EQ(throttle.PauseLeft("a", kStart + kFirstPauseMs), 0u);
  EXPECT_EQ(throttle.PauseLeft("b", kStart), 0u);
}

}  // namespace
