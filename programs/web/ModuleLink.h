#pragma once
// The bridge's one connection to the module, and its one sender of commands.
//
// ModuleLink owns the connection's state (connecting, logged in, paused by
// the module's guessing pause, refused, ended by the player), its receive
// buffer and the queue of commands. The transport only carries bytes: none
// of its methods raises an event; the events come later from the loop, one
// at a time, and act on the connection they were raised for.
//
// Commands wait in arrival order and go one at a time: the next after the
// player's next text or after kPaceGapMs, so that none reaches the player's
// mailbox while it still holds the previous one.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "link/Framing.h"

enum class ModuleState { kConnecting, kConnected, kPaused, kWrongPassword, kModuleEnded };

// The state's name in the browsers' messages ("connected", "paused", ...).
const char* ModuleStateName(ModuleState state);

// TCP to the module, made by the platform. Each method only starts the work;
// what comes of it arrives through ModuleLink's On... methods.
class ModuleTransport {
 public:
  virtual ~ModuleTransport() = default;
  // Starts a connection; OnConnected or OnConnectFailed follows.
  virtual void Connect() = 0;
  // Sends bytes after those sent before.
  virtual void Send(std::string bytes) = 0;
  // Closes the connection, or gives up one being made; no event follows.
  virtual void Disconnect() = 0;
};

// Who asked for a command, so that its outcome reaches that browser.
struct CommandOrigin {
  std::uint64_t browser = 0;
  std::string id;  // the browser's "id" as JSON text; empty when it gave none
};

struct Command {
  CommandOrigin origin;
  std::string text;  // Windows-1252
};

class ModuleEvents {
 public:
  virtual ~ModuleEvents() = default;
  virtual void StateChanged(ModuleState state, const std::string& detail, std::uint64_t nowMs) = 0;
  // The first try that failed while connecting since the state last
  // changed (the state itself stays): worth a line to the person who
  // started the bridge.
  virtual void TryFailed(const std::string& detail, std::uint64_t nowMs) = 0;
  // A text of the player, in arrival order.
  virtual void TextArrived(const std::string& text) = 0;
  virtual void CommandSent(const CommandOrigin& origin) = 0;
  virtual void CommandRefused(const CommandOrigin& origin, const std::string& reason) = 0;
};

class ModuleLink {
 public:
  // password: the login's password in Windows-1252.
  ModuleLink(ModuleTransport& transport, ModuleEvents& events, std::string password);
  ~ModuleLink();
  ModuleLink(const ModuleLink&) = delete;
  ModuleLink& operator=(const ModuleLink&) = delete;

  void Start(std::uint64_t nowMs);

  // The transport's events.
  void OnConnected(std::uint64_t nowMs);
  void OnConnectFailed(std::uint64_t nowMs, const std::string& detail);
  void OnReceived(std::uint64_t nowMs, std::string_view bytes);
  void OnClosed(std::uint64_t nowMs, const std::string& detail);

  // When OnTime wants to run next; nothing while only an event can move on.
  std::optional<std::uint64_t> NextDeadline() const;
  void OnTime(std::uint64_t nowMs);

  // A new password (the password file changed): after a wrong one the
  // module is tried again with it at once.
  void SetPassword(std::string password, std::uint64_t nowMs);

  enum class Queued { kQueued, kQueueFull, kNotConnected };
  // Queues a command; CommandSent follows when it went to the module, or
  // CommandRefused when the connection ended first.
  Queued Enqueue(Command command, std::uint64_t nowMs);

  // Drops the queued commands of a browser that has gone, unanswered.
  void ForgetCommandsOf(std::uint64_t browser);

  ModuleState State() const { return state_; }
  // While paused: the ms until the bridge stops waiting for the login's
  // answer and tries again (the module answers when its pause ends, usually
  // sooner); nothing in any other state.
  std::optional<std::uint64_t> PauseLeftMs(std::uint64_t nowMs) const;
  std::size_t QueuedCommands() const { return queue_.size(); }

 private:
  enum class Phase { kIdle, kConnecting, kLoggingIn, kLoggedIn };

  void SetState(ModuleState state, const std::string& detail, std::uint64_t nowMs);
  void Connect(std::uint64_t nowMs);
  // Drops the connection (if any) and plans the next try after the backoff.
  void Retry(std::uint64_t nowMs, ModuleState state, const std::string& detail);
  void RefuseQueued(const std::string& reason);
  void SendNext(std::uint64_t nowMs);
  void HandleText(const std::string& text);
  void TakeTexts(std::uint64_t nowMs);

  ModuleTransport& transport_;
  ModuleEvents& events_;
  std::string password_;

  ModuleState state_ = ModuleState::kConnecting;
  Phase phase_ = Phase::kIdle;
  NetBuffer buffer_;
  bool appClosed_ = false;  // the player sent AppClose on this connection
  bool failureTold_ = false;  // TryFailed since the last change of state
  std::uint32_t retryMs_ = 0;
  std::optional<std::uint64_t> retryAtMs_;
  std::uint64_t phaseStartMs_ = 0;

  std::deque<Command> queue_;
  // The last command's time; the next may go at this plus the gap, or once
  // the player has written a text since.
  std::optional<std::uint64_t> lastSentMs_;
  bool textSinceSend_ = false;
};
