// The module connection: login, reconnecting with a backoff, the states the
// browsers see, and the pacing queue that keeps every command and its order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "programs/web/ModuleLink.h"
#include "programs/web/WebLimits.h"
#include "tests/web/WebFakes.h"

namespace {

using web_test::FakeTransport;
using web_test::Framed;

struct Recorder : ModuleEvents {
  std::vector<std::string> states;
  std::vector<std::string> texts;
  std::vector<std::string> sent;     // ids of commands sent
  std::vector<std::string> refused;  // ids of commands refused
  std::vector<std::string> failures;
  void StateChanged(ModuleLinkState state, const std::string&, std::uint64_t) override { states.push_back(ModuleLinkStateName(state)); }
  void TryFailed(const std::string& detail, std::uint64_t) override { failures.push_back(detail); }
  void TextArrived(const std::string& text) override { texts.push_back(text); }
  void CommandSent(const CommandOrigin& origin) override { sent.push_back(origin.id); }
  void CommandRefused(const CommandOrigin& origin, const std::string&) override { refused.push_back(origin.id); }
};

class ModuleLinkTest : public ::testing::Test {
 protected:
  // Connected and logged in at now_.
  void LogIn() {
    link_.Start(now_);
    ASSERT_EQ(transport_.connects, 1);
    link_.OnConnected(now_);
    ASSERT_EQ(transport_.sent, std::vector<std::string>{"Password=geheim"});
    transport_.sent.clear();
    link_.OnReceived(now_, Framed("PasswordOK"));
    ASSERT_EQ(link_.State(), ModuleLinkState::kConnected);
  }
  ModuleLink::Queued Send(const std::string& id, const std::string& text) {
    return link_.Enqueue(Command{CommandOrigin{1, id}, text}, now_);
  }
  // Lets time pass to the next deadline, as the loop's timer does.
  void RunTimerUntil(std::uint64_t untilMs) {
    while (std::optional<std::uint64_t> deadline = link_.NextDeadline()) {
      if (*deadline > untilMs) break;
      now_ = std::max(now_, *deadline);
      link_.OnTime(now_);
    }
    now_ = untilMs;
  }

  std::uint64_t now_ = 1'000;
  FakeTransport transport_;
  Recorder events_;
  ModuleLink link_{transport_, events_, "geheim"};
};

TEST_F(ModuleLinkTest, LogsInOnceAndRelaysTheLoginAnswerSplitOverReads) {
  link_.Start(now_);
  link_.OnConnected(now_);
  const std::string answer = Framed("PasswordOK") + Framed("Status|Playing|1|Morgenstimmung");
  for (const char byte : answer) link_.OnReceived(now_, std::string(1, byte));
  EXPECT_EQ(events_.states, std::vector<std::string>{"connected"});
  EXPECT_EQ(events_.texts, std::vector<std::string>{"Status|Playing|1|Morgenstimmung"});
  EXPECT_EQ(transport_.sent, std::vector<std::string>{"Password=geheim"});
}

// Commands from several browsers go one at a time in arrival order: the
// next after the player's next text, or after the gap when none comes.
TEST_F(ModuleLinkTest, PacesCommandsByTheAnswerOrTheGap) {
  LogIn();
  for (const char* id : {"a", "b", "c", "d"}) ASSERT_EQ(Send(id, std::string("Cmd-") + id), ModuleLink::Queued::kQueued);
  EXPECT_EQ(transport_.sent, std::vector<std::string>{"Cmd-a"});  // the first at once
  EXPECT_EQ(link_.NextDeadline(), now_ + kPaceGapMs);

  now_ += 7;
  link_.OnReceived(now_, Framed("Answer-a"));  // the player took it
  EXPECT_EQ(transport_.sent, (std::vector<std::string>{"Cmd-a", "Cmd-b"}));

  RunTimerUntil(now_ + kPaceGapMs - 1);  // no answer to b: c waits for the gap
  EXPECT_EQ(transport_.sent.size(), 2u);
  RunTimerUntil(now_ + 1);
  EXPECT_EQ(transport_.sent, (std::vector<std::string>{"Cmd-a", "Cmd-b", "Cmd-c"}));
  RunTimerUntil(now_ + kPaceGapMs);
  EXPECT_EQ(transport_.sent, (std::vector<std::string>{"Cmd-a", "Cmd-b", "Cmd-c", "Cmd-d"}));
  EXPECT_EQ(events_.sent, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(link_.NextDeadline(), std::nullopt);
}

TEST_F(ModuleLinkTest, RefusesCommandsItCannotKeep) {
  EXPECT_EQ(Send("early", "Next"), ModuleLink::Queued::kNotConnected);
  LogIn();
  ASSERT_EQ(Send("0", "Play"), ModuleLink::Queued::kQueued);  // goes at once
  for (std::size_t i = 0; i < kMaxQueuedCommands; ++i) ASSERT_EQ(Send("q", "Next"), ModuleLink::Queued::kQueued);
  EXPECT_EQ(Send("over", "Next"), ModuleLink::Queued::kQueueFull);

  // The connection ends: every waiting command is refused, none is sent later.
  link_.OnClosed(now_, "connection reset");
  EXPECT_EQ(events_.refused.size(), kMaxQueuedCommands);
  EXPECT_EQ(link_.QueuedCommands(), 0u);
  EXPECT_EQ(transport_.sent, std::vector<std::string>{"Play"});
}

// After failures the next try comes 0.1 s later, doubling to 5 s; a
// connection that logged in starts the backoff afresh.
TEST_F(ModuleLinkTest, ReconnectsWithABackoff) {
  link_.Start(now_);
  const std::uint64_t expected[] = {100, 200, 400, 800, 1600, 3200, 5000, 5000};
  for (const std::uint64_t waitMs : expected) {
    link_.OnConnectFailed(now_, "connection refused");
    ASSERT_EQ(link_.NextDeadline(), now_ + waitMs);
    const int before = transport_.connects;
    now_ += waitMs;
    link_.OnTime(now_);
    EXPECT_EQ(transport_.connects, before + 1);
  }
  EXPECT_EQ(events_.states, std::vector<std::string>{});  // still connecting: no change to tell
  EXPECT_EQ(events_.failures, std::vector<std::string>{"connection refused"});  // but once why

  link_.OnConnected(now_);
  link_.OnReceived(now_, Framed("PasswordOK"));
  link_.OnClosed(now_, "connection reset");
  EXPECT_EQ(link_.NextDeadline(), now_ + kFirstRetryMs);
  EXPECT_EQ(events_.states, (std::vector<std::string>{"connected", "connecting"}));
}

TEST_F(ModuleLinkTest, GivesUpAConnectionThatNeverAnswers) {
  link_.Start(now_);
  RunTimerUntil(now_ + kConnectTimeoutMs);
  EXPECT_EQ(transport_.disconnects, 1);
  RunTimerUntil(now_ + kFirstRetryMs);
  EXPECT_EQ(transport_.connects, 2);
}

// A wrong password is not tried again, which would lengthen the module's
// pause; a changed one is tried at once.
TEST_F(ModuleLinkTest, WaitsAfterAWrongPasswordForANewOne) {
  link_.Start(now_);
  link_.OnConnected(now_);
  link_.OnReceived(now_, Framed("PasswordWrong"));
  EXPECT_EQ(link_.State(), ModuleLinkState::kWrongPassword);
  EXPECT_FALSE(transport_.open);
  EXPECT_EQ(link_.NextDeadline(), std::nullopt);
  RunTimerUntil(now_ + 3'600'000);
  EXPECT_EQ(transport_.connects, 1);

  link_.SetPassword("richtig", now_);
  EXPECT_EQ(transport_.connects, 2);
  link_.OnConnected(now_);
  link_.OnReceived(now_, Framed("PasswordOK"));
  EXPECT_EQ(transport_.sent, (std::vector<std::string>{"Password=geheim", "Password=richtig"}));
  EXPECT_EQ(events_.states, (std::vector<std::string>{"wrong-password", "connecting", "connected"}));
}

// The module holds back a login in its pause after wrong passwords; the
// browsers are told, and the answer is waited for.
TEST_F(ModuleLinkTest, TellsOfTheModulesPauseAndWaitsItOut) {
  link_.Start(now_);
  link_.OnConnected(now_);
  RunTimerUntil(now_ + kLoginPausedAfterMs);
  EXPECT_EQ(link_.State(), ModuleLinkState::kPaused);
  RunTimerUntil(now_ + 20'000);
  link_.OnReceived(now_, Framed("PasswordOK"));
  EXPECT_EQ(events_.states, (std::vector<std::string>{"paused", "connected"}));
  EXPECT_EQ(transport_.connects, 1);
}

TEST_F(ModuleLinkTest, AfterAppCloseWaitsForTheModuleToListenAgain) {
  LogIn();
  link_.OnReceived(now_, Framed("AppClose"));
  link_.OnClosed(now_, "closed by the module");
  EXPECT_EQ(events_.texts, std::vector<std::string>{"AppClose"});
  EXPECT_EQ(link_.State(), ModuleLinkState::kModuleEnded);
  for (int i = 0; i < 5; ++i) {  // refused while the player is away: still ended
    RunTimerUntil(*link_.NextDeadline());
    link_.OnConnectFailed(now_, "connection refused");
  }
  EXPECT_EQ(link_.State(), ModuleLinkState::kModuleEnded);
  RunTimerUntil(*link_.NextDeadline());
  link_.OnConnected(now_);
  link_.OnReceived(now_, Framed("PasswordOK"));
  EXPECT_EQ(events_.states, (std::vector<std::string>{"connected", "module-ended", "connected"}));
}

// Completions of a connection that was given up do not act on the next one.
TEST_F(ModuleLinkTest, IgnoresEventsOfAConnectionItLeft) {
  link_.Start(now_);
  link_.OnConnected(now_);
  link_.OnReceived(now_, Framed("PasswordWrong"));
  link_.OnReceived(now_, Framed("PasswordOK"));
  link_.OnClosed(now_, "late");
  link_.OnConnected(now_);
  EXPECT_EQ(link_.State(), ModuleLinkState::kWrongPassword);
  EXPECT_EQ(transport_.sent.size(), 1u);
}

// Bytes that make no message are bounded as the module bounds a client's:
// past the bound the connection goes and a new one is tried.
TEST_F(ModuleLinkTest, DropsAConnectionWhoseBytesMakeNoMessage) {
  LogIn();
  link_.OnReceived(now_, std::string(kMaxModuleUnframedBytes, 'x'));
  EXPECT_EQ(link_.State(), ModuleLinkState::kConnected);
  link_.OnReceived(now_, "x");
  EXPECT_EQ(link_.State(), ModuleLinkState::kConnecting);
  EXPECT_EQ(transport_.disconnects, 1);
  RunTimerUntil(*link_.NextDeadline());
  EXPECT_EQ(transport_.connects, 2);
}

}  // namespace
