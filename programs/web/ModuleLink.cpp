#include "programs/web/ModuleLink.h"

#include <algorithm>
#include <utility>

#include "link/Protocol.h"
#include "programs/web/WebLimits.h"
#include "settings/PasswordForm.h"

const char* ModuleLinkStateName(ModuleLinkState state) {
  switch (state) {
    case ModuleLinkState::kConnecting:
      return "connecting";
    case ModuleLinkState::kConnected:
      return "connected";
    case ModuleLinkState::kPaused:
      return "paused";
    case ModuleLinkState::kWrongPassword:
      return "wrong-password";
    case ModuleLinkState::kModuleEnded:
      return "module-ended";
  }
  return "connecting";
}

ModuleLink::ModuleLink(ModuleTransport& transport, ModuleEvents& events, std::string password)
    : transport_(transport), events_(events), password_(std::move(password)) {}

ModuleLink::~ModuleLink() { SecureClear(password_.data(), password_.size()); }

void ModuleLink::Start(std::uint64_t nowMs) { Enter(Step::kConnecting, "", nowMs); }

ModuleLinkState ModuleLink::Shown(Step step) {
  switch (step) {
    case Step::kWaiting:
    case Step::kConnecting:
    case Step::kLoggingIn:
      return ModuleLinkState::kConnecting;
    case Step::kEndedWaiting:
    case Step::kEndedConnecting:
    case Step::kEndedLoggingIn:
      return ModuleLinkState::kModuleEnded;
    case Step::kLoginPaused:
      return ModuleLinkState::kPaused;
    case Step::kLoggedIn:
    case Step::kPlayerClosing:
      return ModuleLinkState::kConnected;
    case Step::kRefused:
      return ModuleLinkState::kWrongPassword;
  }
  return ModuleLinkState::kConnecting;
}

bool ModuleLink::HasConnection(Step step) {
  return step != Step::kWaiting && step != Step::kEndedWaiting && step != Step::kRefused;
}

void ModuleLink::Enter(Step next, const std::string& detail, std::uint64_t nowMs) {
  const Step left = step_;
  step_ = next;
  if (next != Step::kLoginPaused) stepStartMs_ = nowMs;
  if (HasConnection(left) && !HasConnection(next)) transport_.Disconnect();
  switch (next) {
    case Step::kWaiting:
    case Step::kEndedWaiting:
      retryMs_ = retryMs_ == 0 ? kFirstRetryMs : std::min(retryMs_ * 2, kMaxRetryMs);
      buffer_.clear();
      break;
    case Step::kConnecting:
    case Step::kEndedConnecting:
      buffer_.clear();
      transport_.Connect();
      break;
    case Step::kLoggedIn:
      retryMs_ = 0;
      nextSendAtMs_.reset();
      break;
    case Step::kRefused:
      buffer_.clear();
      break;
    case Step::kLoggingIn:
    case Step::kEndedLoggingIn:
    case Step::kLoginPaused:
    case Step::kPlayerClosing:
      break;
  }
  if (IsLoggedIn(left) && !IsLoggedIn(next)) RefuseQueued("the connection to the module ended before the command went");

  const ModuleLinkState shown = Shown(next);
  if (shown != Shown(left)) {
    failureTold_ = false;
    events_.StateChanged(shown, detail, nowMs);
  } else if (shown == ModuleLinkState::kConnecting && !failureTold_ && !detail.empty()) {
    failureTold_ = true;
    events_.TryFailed(detail, nowMs);
  }
}

void ModuleLink::RefuseQueued(const std::string& reason) {
  // Taken out first: a browser told of its refusal cannot find it again.
  std::deque<Command> refused;
  refused.swap(queue_);
  for (const Command& command : refused) events_.CommandRefused(command.origin, reason);
}

void ModuleLink::OnConnected(std::uint64_t nowMs) {
  if (step_ != Step::kConnecting && step_ != Step::kEndedConnecting) return;
  std::string login = std::string(kLoginPrefix) + password_;
  std::optional<std::string> frame = FrameText(login);
  SecureClear(login.data(), login.size());
  if (!frame)  // a password that long cannot log in; the options refuse it
    return Enter(Step::kRefused, "the password is longer than a message can hold", nowMs);
  Enter(step_ == Step::kEndedConnecting ? Step::kEndedLoggingIn : Step::kLoggingIn, "", nowMs);
  transport_.Send(std::move(*frame));
}

void ModuleLink::OnConnectFailed(std::uint64_t nowMs, const std::string& detail) {
  if (step_ != Step::kConnecting && step_ != Step::kEndedConnecting) return;
  Enter(Ended() ? Step::kEndedWaiting : Step::kWaiting, detail, nowMs);
}

void ModuleLink::OnClosed(std::uint64_t nowMs, const std::string& detail) {
  if (!HasConnection(step_)) return;
  if (step_ == Step::kPlayerClosing) return Enter(Step::kEndedWaiting, std::string(kAppClose), nowMs);
  Enter(Ended() ? Step::kEndedWaiting : Step::kWaiting, detail, nowMs);
}

void ModuleLink::OnReceived(std::uint64_t nowMs, std::string_view bytes) {
  if (!HasConnection(step_) || step_ == Step::kConnecting || step_ == Step::kEndedConnecting) return;
  buffer_.Append(bytes);
  TakeTexts(nowMs);
  // What is left is at most the start of a frame; more is no module.
  if (buffer_.size() > kMaxModuleUnframedBytes && HasConnection(step_))
    Enter(Step::kWaiting,
          "it sent more than " + std::to_string(kMaxModuleUnframedBytes) + " bytes that make no message", nowMs);
  SendNext(nowMs);
}

void ModuleLink::TakeTexts(std::uint64_t nowMs) {
  while (HasConnection(step_)) {
    std::optional<std::string> text = TakeFrame(buffer_);
    if (!text) break;
    if (IsLoggedIn(step_)) {
      HandleText(*text, nowMs);
    } else if (*text == kPasswordOK) {
      Enter(Step::kLoggedIn, "", nowMs);
    } else if (*text == kPasswordWrong) {
      // Not tried again: each try would lengthen the module's pause. A new
      // password (SetPassword) tries again.
      Enter(Step::kRefused, "the module refused the password", nowMs);
    }
  }
}

void ModuleLink::HandleText(const std::string& text, std::uint64_t nowMs) {
  if (text.empty()) return;
  if (text == kAppClose && step_ == Step::kLoggedIn) Enter(Step::kPlayerClosing, "", nowMs);
  nextSendAtMs_.reset();
  events_.TextArrived(text);
}

std::optional<std::uint64_t> ModuleLink::NextDeadline() const {
  switch (step_) {
    case Step::kWaiting:
    case Step::kEndedWaiting:
      return stepStartMs_ + retryMs_;
    case Step::kConnecting:
    case Step::kEndedConnecting:
      return stepStartMs_ + kConnectTimeoutMs;
    case Step::kLoggingIn:
    case Step::kEndedLoggingIn:
      return stepStartMs_ + kLoginPausedAfterMs;
    case Step::kLoginPaused:
      return stepStartMs_ + kLoginGiveUpMs;
    case Step::kLoggedIn:
    case Step::kPlayerClosing:
      if (!queue_.empty() && nextSendAtMs_) return *nextSendAtMs_;
      return std::nullopt;
    case Step::kRefused:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ModuleLink::PauseLeftMs(std::uint64_t nowMs) const {
  if (step_ != Step::kLoginPaused) return std::nullopt;
  const std::uint64_t giveUpMs = stepStartMs_ + kLoginGiveUpMs;
  return giveUpMs > nowMs ? giveUpMs - nowMs : 0;
}

void ModuleLink::OnTime(std::uint64_t nowMs) {
  switch (step_) {
    case Step::kWaiting:
    case Step::kEndedWaiting:
      if (nowMs >= stepStartMs_ + retryMs_) Enter(Ended() ? Step::kEndedConnecting : Step::kConnecting, "", nowMs);
      break;
    case Step::kConnecting:
    case Step::kEndedConnecting:
      if (nowMs >= stepStartMs_ + kConnectTimeoutMs)
        Enter(Ended() ? Step::kEndedWaiting : Step::kWaiting,
              "no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s", nowMs);
      break;
    case Step::kLoggingIn:
    case Step::kEndedLoggingIn:
    case Step::kLoginPaused:
      if (nowMs >= stepStartMs_ + kLoginGiveUpMs)
        Enter(Step::kWaiting, "the login was not answered", nowMs);
      else if (nowMs >= stepStartMs_ + kLoginPausedAfterMs && step_ != Step::kLoginPaused)
        Enter(Step::kLoginPaused, "the module pauses after wrong passwords", nowMs);
      break;
    case Step::kLoggedIn:
    case Step::kPlayerClosing:
      SendNext(nowMs);
      break;
    case Step::kRefused:
      break;
  }
}

void ModuleLink::SetPassword(std::string password, std::uint64_t nowMs) {
  SecureClear(password_.data(), password_.size());
  password_ = std::move(password);
  if (step_ == Step::kRefused) {
    retryMs_ = 0;
    Enter(Step::kConnecting, "", nowMs);
  }
}

ModuleLink::Queued ModuleLink::Enqueue(Command command, std::uint64_t nowMs) {
  if (!IsLoggedIn(step_)) return Queued::kNotConnected;
  if (queue_.size() >= kMaxQueuedCommands) return Queued::kQueueFull;
  queue_.push_back(std::move(command));
  SendNext(nowMs);
  return Queued::kQueued;
}

void ModuleLink::ForgetCommandsOf(std::uint64_t browser) {
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [browser](const Command& command) { return command.origin.browser == browser; }),
               queue_.end());
}

void ModuleLink::SendNext(std::uint64_t nowMs) {
  if (!IsLoggedIn(step_) || queue_.empty()) return;
  if (nextSendAtMs_ && nowMs < *nextSendAtMs_) return;
  Command command = std::move(queue_.front());
  queue_.pop_front();
  nextSendAtMs_ = nowMs + kPaceGapMs;
  transport_.Send(*FrameText(command.text));
  events_.CommandSent(command.origin);
}
