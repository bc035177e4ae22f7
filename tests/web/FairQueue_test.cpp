// The command queue's turns: one command per sender in turn, each sender's
// own in order, and the bounds per sender and for all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/web/FairQueue.h"
#include "programs/web/WebLimits.h"

namespace {

Command From(const std::string& sender, const std::string& text) { return Command{CommandOrigin{0, "", sender}, text}; }

// "o1" is owner's first command, "g3" the guest's third...
std::vector<std::string> Drain(FairQueue& queue) {
  std::vector<std::string> order;
  while (std::optional<Command> command = queue.Pop()) order.push_back(command->text);
  return order;
}

TEST(FairQueue, TakesTurnsAcrossSenders) {
  struct Case {
    const char* name;
    CommandTurns turns;
    std::vector<std::pair<std::string, std::string>> pushed;  // sender, text; in arrival order
    std::vector<std::string> popped;
  };
  const Case cases[] = {
      {"one sender keeps its order", CommandTurns::kRoundRobin,
       {{"g", "g1"}, {"g", "g2"}, {"g", "g3"}},
       {"g1", "g2", "g3"}},
      {"a late sender waits for one turn at most", CommandTurns::kRoundRobin,
       {{"g", "g1"}, {"g", "g2"}, {"g", "g3"}, {"g", "g4"}, {"o", "o1"}},
       {"g1", "o1", "g2", "g3", "g4"}},
      {"three senders in the order they came", CommandTurns::kRoundRobin,
       {{"a", "a1"}, {"a", "a2"}, {"b", "b1"}, {"c", "c1"}, {"b", "b2"}, {"c", "c2"}, {"a", "a3"}},
       {"a1", "b1", "c1", "a2", "b2", "c2", "a3"}},
      {"arrival order, for the benchmark's comparison", CommandTurns::kArrivalOrder,
       {{"g", "g1"}, {"g", "g2"}, {"g", "g3"}, {"o", "o1"}},
       {"g1", "g2", "g3", "o1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FairQueue queue(c.turns);
    for (const auto& [sender, text] : c.pushed) EXPECT_EQ(queue.Push(From(sender, text)), FairQueue::Added::kQueued);
    EXPECT_EQ(queue.Size(), c.pushed.size());
    EXPECT_EQ(Drain(queue), c.popped);
    EXPECT_TRUE(queue.Empty());
  }
}

// A sender that has had its turn while others wait goes behind them, also
// when its next command comes only after its turn.
TEST(FairQueue, ASenderThatEmptiedComesBackLast) {
  FairQueue queue;
  queue.Push(From("g", "g1"));
  queue.Push(From("g", "g2"));
  queue.Push(From("o", "o1"));
  EXPECT_EQ(queue.Pop()->text, "g1");
  EXPECT_EQ(queue.Pop()->text, "o1");
  queue.Push(From("o", "o2"));
  queue.Push(From("g", "g3"));
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"g2", "o2", "g3"}));
}

TEST(FairQueue, BoundsEachSenderAndAll) {
  for (const CommandTurns turns : {CommandTurns::kRoundRobin, CommandTurns::kArrivalOrder}) {
    FairQueue queue(turns);
    for (std::size_t i = 0; i < kMaxQueuedPerSender; ++i)
      ASSERT_EQ(queue.Push(From("g", "g")), FairQueue::Added::kQueued);
    EXPECT_EQ(queue.Push(From("g", "one too many")), FairQueue::Added::kSenderFull);
    EXPECT_EQ(queue.Push(From("o", "o1")), FairQueue::Added::kQueued);  // the others still may
    queue.Pop();
    EXPECT_EQ(queue.Push(From("g", "g")), FairQueue::Added::kQueued);  // room again after one went

    FairQueue all(turns);
    std::size_t sender = 0;
    while (all.Size() < kMaxQueuedCommands)
      ASSERT_EQ(all.Push(From(std::to_string(sender++ / kMaxQueuedPerSender), "x")), FairQueue::Added::kQueued);
    EXPECT_EQ(all.Push(From("new", "x")), FairQueue::Added::kFull);
  }
}

// A refusal of everything waiting (the module's connection ended) reaches
// each command's sender once.
TEST(FairQueue, TakeAllEmptiesTheQueue) {
  FairQueue queue;
  queue.Push(From("a", "a1"));
  queue.Push(From("b", "b1"));
  queue.Push(From("a", "a2"));
  std::vector<std::string> taken;
  for (const Command& command : queue.TakeAll()) taken.push_back(command.text);
  EXPECT_EQ(taken, (std::vector<std::string>{"a1", "a2", "b1"}));
  EXPECT_TRUE(queue.Empty());
  EXPECT_FALSE(queue.Pop());
  EXPECT_EQ(queue.Push(From("a", "a3")), FairQueue::Added::kQueued);
  EXPECT_EQ(Drain(queue), std::vector<std::string>{"a3"});
}

// A browser that has gone sends nothing more; the others keep their turns.
TEST(FairQueue, ForgetsTheCommandsOfABrowserThatWent) {
  for (const CommandTurns turns : {CommandTurns::kRoundRobin, CommandTurns::kArrivalOrder}) {
    FairQueue queue(turns);
    const auto push = [&](std::uint64_t browser, const std::string& sender, const std::string& text) {
      queue.Push(Command{CommandOrigin{browser, "", sender}, text});
    };
    push(1, "a", "a1");
    push(2, "b", "b1");
    push(3, "a", "a2");  // the same session's other tab
    push(2, "b", "b2");
    push(1, "a", "a3");
    queue.ForgetBrowser(2);
    EXPECT_EQ(queue.Size(), 3u);
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{"a1", "a2", "a3"}));
    queue.ForgetBrowser(1);  // nothing left of it
    EXPECT_TRUE(queue.Empty());
  }
}

}  // namespace
