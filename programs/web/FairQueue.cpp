/*
 * Queues commands per sender and hands them out one sender at a time. Push adds a sender at the
 * end of ring_ with its first command; Pop takes one command from the front sender and moves that
 * sender to the back while it has more. With A1, A2 and B1 pushed in this order, Pop gives A1, B1,
 * A2. size_ counts the commands of all senders together, so whatever adds or removes commands must
 * adjust it.
 */
#include "programs/web/FairQueue.h"

#include <algorithm>
#include <utility>

#include "programs/web/WebLimits.h"

FairQueue::Added FairQueue::Push(Command command) {
  if (size_ >= kMaxQueuedCommands) return Added::kFull;
  // Refers into command, so it must not be read once command has been moved from.
  const std::string& key = command.origin.sender;
  if (turns_ == CommandTurns::kArrivalOrder) {
    const auto waiting = std::count_if(arrivalOrder_.begin(), arrivalOrder_.end(),
                                       [&](const Command& queued) { return queued.origin.sender == key; });
    if (static_cast<std::size_t>(waiting) >= kMaxQueuedPerSender) return Added::kSenderFull;
    arrivalOrder_.push_back(std::move(command));
    ++size_;
    return Added::kQueued;
  }
  auto sender = std::find_if(ring_.begin(), ring_.end(), [&](const Sender& s) { return s.key == key; });
  if (sender == ring_.end()) {
    // A sender with nothing waiting takes the last place in the round.
    ring_.push_back(Sender{key, {}});
    // push_back invalidates a deque's iterators, so sender is set anew.
    sender = ring_.end() - 1;
  }
  if (sender->commands.size() >= kMaxQueuedPerSender) return Added::kSenderFull;
  sender->commands.push_back(std::move(command));
  ++size_;
  return Added::kQueued;
}

std::optional<Command> FairQueue::Pop() {
  if (size_ == 0) return std::nullopt;
  --size_;
  if (turns_ == CommandTurns::kArrivalOrder) {
    Command command = std::move(arrivalOrder_.front());
    arrivalOrder_.pop_front();
    return command;
  }
  Sender sender = std::move(ring_.front());
  ring_.pop_front();
  Command command = std::move(sender.commands.front());
  sender.commands.pop_front();
  if (!sender.commands.empty()) ring_.push_back(std::move(sender));
  return command;
}

void FairQueue::ForgetBrowser(std::uint64_t browser) {
  const auto ofBrowser = [browser](const Command& command) { return command.origin.browser == browser; };
  const auto forget = [&](std::deque<Command>& commands) {
    const auto gone = std::remove_if(commands.begin(), commands.end(), ofBrowser);
    size_ -= static_cast<std::size_t>(commands.end() - gone);
    commands.erase(gone, commands.end());
  };
  forget(arrivalOrder_);
  for (Sender& sender : ring_) forget(sender.commands);
  // Pop takes the front sender's first command without checking, so no sender may stay in ring_
  // with none.
  ring_.erase(std::remove_if(ring_.begin(), ring_.end(), [](const Sender& s) { return s.commands.empty(); }),
              ring_.end());
}

std::deque<Command> FairQueue::TakeAll() {
  std::deque<Command> all;
  all.swap(arrivalOrder_);
  // Empties one sender after the other, unlike Pop: the example above comes out as A1, A2, B1.
  for (Sender& sender : ring_)
    for (Command& command : sender.commands) all.push_back(std::move(command));
  ring_.clear();
  size_ = 0;
  return all;
}
