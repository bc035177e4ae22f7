#pragma once
// The commands waiting for the module, in fair turns: each sender (a
// browser's session) has a queue of its own, and the senders with commands
// waiting take one turn each, round and round. A phone that taps fifty
// times holds every other sender up by one command at most, not fifty.
//
// Each sender's commands keep their order. A sender holds at most
// kMaxQueuedPerSender waiting, all senders together kMaxQueuedCommands.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "programs/web/Command.h"

// How the queue takes turns. Arrival order is the plain queue of before,
// kept for the fairness benchmark's comparison only.
enum class CommandTurns { kRoundRobin, kArrivalOrder };

class FairQueue {
 public:
  explicit FairQueue(CommandTurns turns = CommandTurns::kRoundRobin) : turns_(turns) {}

  enum class Added { kQueued, kSenderFull, kFull };
  Added Push(Command command);
  // The next command to go; nothing when none waits.
  std::optional<Command> Pop();
  // Every waiting command, taken out: the senders' turns in order, each
  // sender's commands in its order.
  std::deque<Command> TakeAll();
  // Drops the commands of one browser (it has gone); the others keep their
  // places.
  void ForgetBrowser(std::uint64_t browser);

  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }

 private:
  struct Sender {
    std::string key;
    std::deque<Command> commands;
  };

  CommandTurns turns_;
  std::deque<Sender> ring_;           // whose turn it is first; only senders with commands
  std::deque<Command> arrivalOrder_;  // kArrivalOrder keeps all here instead
  std::size_t size_ = 0;
};
