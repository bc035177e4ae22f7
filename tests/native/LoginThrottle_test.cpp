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

TEST(LoginThrottle, RemembersEachAddressForFiveMinutesAnd256AtATime) {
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
         t.Failed("a", kStart + kFailureMemoryMs);
       },
       "a", kStart + 2 * kFailureMemoryMs, 4 * kFirstPauseMs},
      {"a right password forgives", [](LoginThrottle& t) { ThreeFailures(t, "a", kStart); t.Succeeded("a"); }, "a",
       kStart, 0},
      {"another address is not paused", [](LoginThrottle& t) { ThreeFailures(t, "a", kStart); }, "b", kStart, 0},
      {"256 addresses are all remembered",
       [](LoginThrottle& t) {
         for (std::size_t i = 0; i < kMaxRememberedPeers; ++i) ThreeFailures(t, Peer(i), kStart + i);
       },
       Peer(0), kStart + kMaxRememberedPeers, 2 * kFirstPauseMs},
      {"the 257th takes the place of the oldest out of its pause",
       [](LoginThrottle& t) {
         for (std::size_t i = 0; i < kMaxRememberedPeers; ++i) t.Failed(Peer(i), kStart + i);
         t.Failed("new", kStart + kMaxRememberedPeers);
       },
       Peer(0), kStart + kMaxRememberedPeers, 0},
      {"the 257th keeps the second oldest",
       [](LoginThrottle& t) {
         for (std::size_t i = 0; i < kMaxRememberedPeers; ++i) t.Failed(Peer(i), kStart + i);
         t.Failed("new", kStart + kMaxRememberedPeers);
       },
       Peer(1), kStart + kMaxRememberedPeers, 0},
      {"of those whose last failures came at once, the smallest address text",
       [](LoginThrottle& t) {
         for (std::size_t i = 0; i < kMaxRememberedPeers; ++i)
           for (int failure = 0; failure < (i == 0 ? 1 : 2); ++failure) t.Failed(Peer(i), kStart);
       },
       "new", kStart, 0},  // in the place of Peer(0), "10.0.0.0", with its one failure
      {"the oldest is the one whose last failure is oldest",
       [](LoginThrottle& t) {
         for (std::size_t i = 0; i < kMaxRememberedPeers; ++i) t.Failed(Peer(i), kStart + i);
         t.Failed(Peer(0), kStart + 1000);  // now Peer(1) is the oldest
         t.Failed("new", kStart + 1001);
       },
       Peer(0), kStart + 1002, kFirstPauseMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginThrottle throttle;
    c.history(throttle);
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

// Every one of 256 addresses is in its first pause: Peer(i) until
// kStart + i + 1 s.
void FillWithPaused(LoginThrottle& throttle) {
  for (std::size_t i = 0; i < kMaxRememberedPeers; ++i) ThreeFailures(throttle, Peer(i), kStart + i);
}

TEST(LoginThrottle, ATableFullOfPausedAddressesForgetsNoneAndHoldsANewcomer) {
  constexpr std::uint64_t kFull = kStart + kMaxRememberedPeers;  // all in their pause
  constexpr std::uint64_t kFirstEnds = kStart + kFirstPauseMs;   // Peer(0)'s pause ends
  struct Case {
    const char* what;
    std::function<void(LoginThrottle&)> then;  // after FillWithPaused
    std::string peer;
    std::uint64_t askAt;
    std::uint32_t pauseLeft;  // PauseLeft then
    std::uint32_t failed;     // what a failure then brings
  } cases[] = {
      {"a newcomer is held until the first pause ends", [](LoginThrottle&) {}, "new", kFull,
       static_cast<std::uint32_t>(kFirstEnds - kFull), static_cast<std::uint32_t>(kFirstEnds - kFull)},
      {"a flood of newcomers ends no pause",
       [](LoginThrottle& t) {
         for (std::size_t i = 0; i < 1000; ++i) t.Failed("new" + std::to_string(i), kFull);
       },
       Peer(5), kFull, static_cast<std::uint32_t>(kFirstEnds + 5 - kFull), 2 * kFirstPauseMs},
      {"nor does it forget a count", [](LoginThrottle& t) { t.Failed("new", kFull); }, Peer(0), kFirstEnds, 0,
       2 * kFirstPauseMs},
      {"the first pause ending makes room, and the newcomer takes over its failures", [](LoginThrottle&) {},
       "new", kFirstEnds, 0, 2 * kFirstPauseMs},
      {"the address it displaced is forgotten, and held as a newcomer",
       [](LoginThrottle& t) { t.Failed("new", kFirstEnds); }, Peer(0), kFirstEnds, 1, 1},
      {"a right password from a remembered address makes room for a newcomer with no failures",
       [](LoginThrottle& t) { t.Succeeded(Peer(7)); }, "new", kFull, 0, 0},
      {"the right password's address starts afresh", [](LoginThrottle& t) { t.Succeeded(Peer(7)); }, Peer(7), kFull,
       0, 0},
      {"a remembered address is held by its own pause alone", [](LoginThrottle&) {}, Peer(3), kStart + 3 + 500, 500,
       2 * kFirstPauseMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginThrottle throttle;
    FillWithPaused(throttle);
    c.then(throttle);
    EXPECT_EQ(throttle.PauseLeft(c.peer, c.askAt), c.pauseLeft);
    EXPECT_EQ(throttle.Failed(c.peer, c.askAt), c.failed);
  }
}

// A guesser that takes turns over more addresses than the table holds, as
// both links ask: a guess is compared only when no pause holds its address.
// Each address would get its three free guesses and then ever longer pauses
// if all were remembered; the bounded table must not give it more.
TEST(LoginThrottle, RotatingOverMoreAddressesThanItHoldsWinsNoFreeGuesses) {
  constexpr std::size_t kAddresses = 300;
  constexpr std::uint64_t kRunMs = 20'000;
  LoginThrottle throttle;
  std::size_t compared = 0;
  std::size_t next = 0;
  for (std::uint64_t now = kStart; now < kStart + kRunMs; ++now) {
    const std::string peer = Peer(next);
    next = (next + 1) % kAddresses;
    if (throttle.PauseLeft(peer, now) != 0) continue;
    ++compared;
    throttle.Failed(peer, now);
  }
  // Three free guesses, then one after each pause of 1, 2, 4 and 8 s.
  constexpr std::size_t kPerAddress = kFreeLoginFailures + 4;
  EXPECT_LE(compared, kAddresses * kPerAddress);
}

}  // namespace
