// Sessions: distinct random tokens, an idle time that an open WebSocket
// holds off, and a cap that ends the session idle longest.
#include <gtest/gtest.h>

#include <set>

#include "programs/web/Sessions.h"
#include "programs/web/WebLimits.h"
#include "tests/web/WebFakes.h"

namespace {

TEST(Sessions, ExpireWhenIdleUnlessAWebSocketIsOpen) {
  web_test::CountingRandom random;
  Sessions sessions(random);
  const std::string idle = *sessions.Create(0, {});
  const std::string watching = *sessions.Create(0, {});
  EXPECT_EQ(idle.size(), 2 * kSessionTokenBytes);
  EXPECT_NE(idle, watching);
  sessions.Expire(kSessionIdleMs + 1, {watching});
  EXPECT_FALSE(sessions.Touch(idle, kSessionIdleMs + 1));
  EXPECT_TRUE(sessions.Touch(watching, kSessionIdleMs + 1));
}

// At the cap a login ends the session idle longest, never one whose
// WebSocket is open, however long ago that session last made a request.
TEST(Sessions, EndTheOneIdleLongestAtTheCapButNoneWithAWebSocket) {
  web_test::CountingRandom random;
  Sessions sessions(random);
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < kMaxSessions; ++i) tokens.push_back(*sessions.Create(i, {}));
  sessions.Touch(tokens[0], kMaxSessions);  // used again: now the newest
  sessions.Create(kMaxSessions + 1, {tokens[1]});
  EXPECT_EQ(sessions.Count(), kMaxSessions);
  EXPECT_TRUE(sessions.Touch(tokens[0], kMaxSessions + 2));
  EXPECT_TRUE(sessions.Touch(tokens[1], kMaxSessions + 2));
  EXPECT_FALSE(sessions.Touch(tokens[2], kMaxSessions + 2));
}

TEST(Sessions, NoSessionWithoutEnoughRandomBytes) {
  web_test::CountingRandom random;
  random.shortOfBytes = true;
  Sessions sessions(random);
  EXPECT_FALSE(sessions.Create(0, {}));
  EXPECT_EQ(sessions.Count(), 0u);
}

}  // namespace
