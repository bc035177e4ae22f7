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

enum class ModuleLinkState { kConnecting, kConnected, kPaused, kWrongPassword, kModuleEnded };

// The state's name in the browsers' messages ("connected", "paused", ...).
const char* ModuleLinkStateName(ModuleLinkState state);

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
  virtual void StateChanged(ModuleLinkState state, const std::string& detail, std::uint64_t nowMs) = 0;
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

  ModuleLinkState State() const { return Shown(step_); }
  // While paused: the ms until the bridge stops waiting for the login's
  // answer and tries again (the module answers when its pause ends, usually
  // sooner); nothing in any other state.
  std::optional<std::uint64_t> PauseLeftMs(std::uint64_t nowMs) const;
  std::size_t QueuedCommands() const { return queue_.size(); }

 private:
  // Where the link stands; Enter alone changes it. The three steps of a
  // connection come twice: after the player ended the module (AppClose) the
  // browsers see module-ended until the login succeeds again.
  enum class Step {
    kWaiting,          // no connection; the next try after the backoff
    kConnecting,       // the transport makes the connection
    kLoggingIn,        // the login went; its answer is awaited
    kEndedWaiting,     // the same three after the player ended the module
    kEndedConnecting,
    kEndedLoggingIn,
    kLoginPaused,      // the login's answer is held by the module's pause
    kLoggedIn,         // commands go
    kPlayerClosing,    // logged in, and the player sent AppClose: its close follows
    kRefused,          // the module refused the password; a new one tries again
  };
  static ModuleLinkState Shown(Step step);
  static bool HasConnection(Step step);
  static bool IsLoggedIn(Step step) { return step == Step::kLoggedIn || step == Step::kPlayerClosing; }
  bool Ended() const {
    return step_ == Step::kEndedWaiting || step_ == Step::kEndedConnecting || step_ == Step::kEndedLoggingIn;
  }

  // The one transition: leaves the step (dropping the connection, refusing
  // the waiting commands, as the step left demands), enters the next and
  // tells of a change in what the browsers see.
  void Enter(Step next, const std::string& detail, std::uint64_t nowMs);
  void RefuseQueued(const std::string& reason);
  void SendNext(std::uint64_t nowMs);
  void HandleText(const std::string& text, std::uint64_t nowMs);
  void TakeTexts(std::uint64_t nowMs);

  ModuleTransport& transport_;
  ModuleEvents& events_;
  std::string password_;

  Step step_ = Step::kWaiting;
  std::uint64_t stepStartMs_ = 0;  // a paused login counts from its start
  std::uint32_t retryMs_ = 0;      // the backoff; 0 after a login
  bool failureTold_ = false;       // TryFailed since what the browsers see last changed
  NetBuffer buffer_;

  std::deque<Command> queue_;
  // The next command may go at this time, or at once when there is none:
  // the gap after a command, ended early by the player's next text.
  std::optional<std::uint64_t> nextSendAtMs_;
};
