#include "programs/tray/FirewallVerdict.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint16_t kPort = 7621;
constexpr char kProgram[] = "C:\\Taveno\\taveno-tray.exe";

// The rule that "Let phones on this network in" adds.
FirewallRuleSeen PageRule() {
  FirewallRuleSeen rule;
  rule.enabled = true;
  rule.inbound = true;
  rule.allow = true;
  rule.protocol = kTcpProtocol;
  rule.profiles = kPrivateProfileBit;
  rule.localPorts = "7621";
  rule.remoteAddresses = "LocalSubnet";
  return rule;
}

FirewallSeen OnWithRules(std::vector<FirewallRuleSeen> rules) {
  FirewallSeen seen;
  seen.known = true;
  seen.rules = std::move(rules);
  return seen;
}

TEST(FirewallLocalPorts, TakesListsRangesAndAny) {
  struct Case {
    const char* ports;
    bool takes;
  };
  const Case cases[] = {
      {"*", true},          {"", true},           {"7621", true},        {"7620", false},
      {"80,7621", true},    {"80, 7621 ", true},  {"7600-7700", true},   {"7622-7700", false},
      {"7000-7621", true},  {"RPC", false},       {"76210", false},      {"7621-", false},
      {"-7621", false},     {"443,7600-7620", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalPortsTake(c.ports, kPort), c.takes) << c.ports;
}

TEST(FirewallVerdict, TheAddedRuleLetsPhonesIn) {
  EXPECT_EQ(AssessFirewall(OnWithRules({PageRule()}), kPort, kProgram).state, FirewallState::kAllowed);
}

TEST(FirewallVerdict, RulesThatDoNotApplyLeaveThePortBlocked) {
  struct Case {
    const char* what;
    void (*change)(FirewallRuleSeen&);
  };
  const Case cases[] = {
      {"turned off", [](FirewallRuleSeen& r) { r.enabled = false; }},
      {"outbound", [](FirewallRuleSeen& r) { r.inbound = false; }},
      {"UDP", [](FirewallRuleSeen& r) { r.protocol = 17; }},
      {"public networks only", [](FirewallRuleSeen& r) { r.profiles = 0x4; }},
      {"another port", [](FirewallRuleSeen& r) { r.localPorts = "7620"; }},
      {"another program", [](FirewallRuleSeen& r) { r.application = "C:\\Other\\other.exe"; }},
      {"a few remote addresses", [](FirewallRuleSeen& r) { r.remoteAddresses = "192.168.1.5/255.255.255.255"; }},
  };
  for (const Case& c : cases) {
    FirewallRuleSeen rule = PageRule();
    c.change(rule);
    EXPECT_EQ(AssessFirewall(OnWithRules({rule}), kPort, kProgram).state, FirewallState::kBlocked) << c.what;
  }
}

TEST(FirewallVerdict, BroaderRulesCount) {
  FirewallRuleSeen anyProtocolAllProfiles = PageRule();
  anyProtocolAllProfiles.protocol = kAnyProtocol;
  anyProtocolAllProfiles.profiles = kAllProfiles;
  anyProtocolAllProfiles.remoteAddresses = "*";
  FirewallRuleSeen forThisProgram = PageRule();
  forThisProgram.localPorts = "*";
  forThisProgram.application = "c:\\taveno\\TAVENO-TRAY.EXE";  // Windows compares paths in any case
  for (const FirewallRuleSeen& rule : {anyProtocolAllProfiles, forThisProgram})
    EXPECT_EQ(AssessFirewall(OnWithRules({rule}), kPort, kProgram).state, FirewallState::kAllowed)
        << rule.localPorts;
}

TEST(FirewallVerdict, ABlockingRuleWinsOverAllowingOnes) {
  FirewallRuleSeen block = PageRule();
  block.allow = false;
  FirewallSeen seen = OnWithRules({PageRule(), block});
  seen.defaultAllowsInbound = true;
  EXPECT_EQ(AssessFirewall(seen, kPort, kProgram).state, FirewallState::kBlocked);
}

TEST(FirewallVerdict, ThePolicyItselfDecidesFirst) {
  FirewallSeen unknown;
  EXPECT_EQ(AssessFirewall(unknown, kPort, kProgram).state, FirewallState::kUnknown);

  FirewallSeen off = OnWithRules({});
  off.privateEnabled = false;
  EXPECT_EQ(AssessFirewall(off, kPort, kProgram).state, FirewallState::kOff);

  FirewallSeen blockAll = OnWithRules({PageRule()});
  blockAll.blockAllInbound = true;
  EXPECT_EQ(AssessFirewall(blockAll, kPort, kProgram).state, FirewallState::kBlocked);

  FirewallSeen openByDefault = OnWithRules({});
  openByDefault.defaultAllowsInbound = true;
  EXPECT_EQ(AssessFirewall(openByDefault, kPort, kProgram).state, FirewallState::kAllowed);
}

TEST(FirewallVerdict, APublicNetworkIsNamed) {
  FirewallSeen seen = OnWithRules({PageRule()});
  seen.currentProfiles = 0x4;  // public
  const FirewallVerdict verdict = AssessFirewall(seen, kPort, kProgram);
  EXPECT_EQ(verdict.state, FirewallState::kAllowed);
  EXPECT_NE(verdict.text.find("marked public"), std::string::npos) << verdict.text;
}

}  // namespace
