// The HTTP slots: one address holds a few, idle connections give theirs up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/web/ConnectionGate.h"
#include "programs/web/WebLimits.h"

namespace {

std::string Address(std::size_t n) { return "192.168.1." + std::to_string(n); }

TEST(ConnectionGate, OneAddressHoldsItsShareAndNoMore) {
  ConnectionGate gate;
  std::vector<ConnectionGate::Id> mine;
  for (std::size_t i = 0; i < kMaxConnectionsPerAddress; ++i) mine.push_back(*gate.Open(Address(1)).admitted);
  EXPECT_FALSE(gate.Open(Address(1)).admitted);
  EXPECT_TRUE(gate.Open(Address(2)).admitted);
  gate.Close(mine[0]);
  EXPECT_TRUE(gate.Open(Address(1)).admitted);
  // A connection of its own that waits idle gives way to the next one.
  gate.SetIdle(mine[1], true);
  const ConnectionGate::Admission next = gate.Open(Address(1));
  EXPECT_TRUE(next.admitted);
  EXPECT_EQ(next.closeIdle, mine[1]);
  EXPECT_EQ(gate.CountFrom(Address(1)), kMaxConnectionsPerAddress);
}

TEST(ConnectionGate, WhenEverySlotIsTakenTheLongestIdleGoesFirst) {
  ConnectionGate gate;
  std::vector<ConnectionGate::Id> ids;
  for (std::size_t i = 0; i < kMaxHttpConnections; ++i)
    ids.push_back(*gate.Open(Address(i / kMaxConnectionsPerAddress)).admitted);
  EXPECT_FALSE(gate.Open(Address(200)).admitted);  // all busy: refused
  gate.SetIdle(ids[5], true);
  gate.SetIdle(ids[3], true);
  gate.SetIdle(ids[5], true);  // still the first to have waited
  EXPECT_EQ(gate.Open(Address(200)).closeIdle, ids[5]);
  gate.SetIdle(ids[3], false);  // its next request came
  EXPECT_FALSE(gate.Open(Address(201)).admitted);
  EXPECT_EQ(gate.Count(), kMaxHttpConnections);
}

}  // namespace
