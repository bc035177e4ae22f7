#include "programs/web/ModuleLink.h"

#include <algorithm>
#include <utility>

#include "link/Protocol.h"
#include "programs/web/WebLimits.h"
#include "settings/PasswordForm.h"

const char* ModuleStateName(ModuleState state) {
  switch (state) {
    case ModuleState::kConnecting:
      return "connecting";
    case ModuleState::kConnected:
      return "connected";
    case ModuleState::kPaused:
      return "paused";
    case ModuleState::kWrongPassword:
      return "wrong-password";
    case ModuleState::kModuleEnded:
      return "module-ended";
  }
  return "connecting";
}

ModuleLink::ModuleLink(ModuleTransport& transport, ModuleEvents& events, std::string password)
    : transport_(transport), events_(events), password_(std::move(password)) {}

ModuleLink::~ModuleLink() { SecureClear(password_.data(), password_.size()); }

void ModuleLink::Start(std::uint64_t nowMs) { Connect(nowMs); }

void ModuleLink::SetState(ModuleState state, const std::string& detail, std::uint64_t nowMs) {
  if (state == state_) {
    if (state == ModuleState::kConnecting && !failureTold_ && !detail.empty()) {
      failureTold_ = true;
      events_.TryFailed(detail, nowMs);
    }
    return;
  }
  state_ = state;
  failureTold_ = false;
  events_.StateChanged(state, detail, nowMs);
}

void ModuleLink::Connect(std::uint64_t nowMs) {
  retryAtMs_.reset();
  buffer_.clear();
  appClosed_ = false;
  phase_ = Phase::kConnecting;
  phaseStartMs_ = nowMs;
  if (state_ == ModuleState::kWrongPassword) SetState(ModuleState::kConnecting, "", nowMs);
  transport_.Connect();
}

void ModuleLink::Retry(std::uint64_t nowMs, ModuleState state, const std::string& detail) {
  if (phase_ != Phase::kIdle) transport_.Disconnect();
  phase_ = Phase::kIdle;
  buffer_.clear();
  retryMs_ = retryMs_ == 0 ? kFirstRetryMs : std::min(retryMs_ * 2, kMaxRetryMs);
  retryAtMs_ = nowMs + retryMs_;
  RefuseQueued("the connection to the module ended before the command went");
  SetState(state, detail, nowMs);
}

void ModuleLink::RefuseQueued(const std::string& reason) {
  // Taken out first: a browser told of its refusal cannot find it again.
  std::deque<Command> refused;
  refused.swap(queue_);
  lastSentMs_.reset();
  for (const Command& command : refused) events_.CommandRefused(command.origin, reason);
}

void ModuleLink::OnConnected(std::uint64_t nowMs) {
  if (phase_ != Phase::kConnecting) return;
  phase_ = Phase::kLoggingIn;
  phaseStartMs_ = nowMs;
  std::string login = std::string(kLoginPrefix) + password_;
  std::optional<std::string> frame = FrameText(login);
  SecureClear(login.data(), login.size());
  if (!frame) {  // a password that long cannot log in; the options refuse it
    Retry(nowMs, ModuleState::kWrongPassword, "the password is longer than a message can hold");
    retryAtMs_.reset();
    return;
  }
  transport_.Send(std::move(*frame));
}

void ModuleLink::OnConnectFailed(std::uint64_t nowMs, const std::string& detail) {
  if (phase_ != Phase::kConnecting) return;
  Retry(nowMs, state_ == ModuleState::kModuleEnded ? ModuleState::kModuleEnded : ModuleState::kConnecting, detail);
}

void ModuleLink::OnClosed(std::uint64_t nowMs, const std::string& detail) {
  if (phase_ == Phase::kIdle) return;
  if (phase_ == Phase::kLoggedIn) retryMs_ = 0;  // it worked until now: try again soon
  const bool ended = appClosed_ || state_ == ModuleState::kModuleEnded;
  Retry(nowMs, ended ? ModuleState::kModuleEnded : ModuleState::kConnecting,
        appClosed_ ? "AppClose" : detail);
}

void ModuleLink::OnReceived(std::uint64_t nowMs, std::string_view bytes) {
  if (phase_ != Phase::kLoggingIn && phase_ != Phase::kLoggedIn) return;
  buffer_.Append(bytes);
  TakeTexts(nowMs);
  // What is left is at most the start of a frame; more is no module.
  if (buffer_.size() > kMaxModuleUnframedBytes && phase_ != Phase::kIdle)
    Retry(nowMs, ModuleState::kConnecting,
          "it sent more than " + std::to_string(kMaxModuleUnframedBytes) + " bytes that make no message");
  SendNext(nowMs);
}

void ModuleLink::TakeTexts(std::uint64_t nowMs) {
  while (phase_ == Phase::kLoggingIn || phase_ == Phase::kLoggedIn) {
    std::optional<std::string> text = TakeFrame(buffer_);
    if (!text) break;
    if (phase_ == Phase::kLoggedIn) {
      HandleText(*text);
    } else if (*text == kPasswordOK) {
      phase_ = Phase::kLoggedIn;
      retryMs_ = 0;
      lastSentMs_.reset();
      SetState(ModuleState::kConnected, "", nowMs);
    } else if (*text == kPasswordWrong) {
      // Not tried again: each try would lengthen the module's pause. A new
      // password (SetPassword) tries again.
      transport_.Disconnect();
      phase_ = Phase::kIdle;
      buffer_.clear();
      retryAtMs_.reset();
      SetState(ModuleState::kWrongPassword, "the module refused the password", nowMs);
    }
  }
}

void ModuleLink::HandleText(const std::string& text) {
  if (text.empty()) return;
  if (text == kAppClose) appClosed_ = true;
  textSinceSend_ = true;
  events_.TextArrived(text);
}

std::optional<std::uint64_t> ModuleLink::NextDeadline() const {
  switch (phase_) {
    case Phase::kIdle:
      return retryAtMs_;
    case Phase::kConnecting:
      return phaseStartMs_ + kConnectTimeoutMs;
    case Phase::kLoggingIn:
      return phaseStartMs_ + (state_ == ModuleState::kPaused ? kLoginGiveUpMs : kLoginPausedAfterMs);
    case Phase::kLoggedIn:
      if (!queue_.empty() && lastSentMs_ && !textSinceSend_) return *lastSentMs_ + kPaceGapMs;
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ModuleLink::PauseLeftMs(std::uint64_t nowMs) const {
  if (state_ != ModuleState::kPaused) return std::nullopt;
  const std::uint64_t giveUpMs = phaseStartMs_ + kLoginGiveUpMs;
  return giveUpMs > nowMs ? giveUpMs - nowMs : 0;
}

void ModuleLink::OnTime(std::uint64_t nowMs) {
  switch (phase_) {
    case Phase::kIdle:
      if (retryAtMs_ && nowMs >= *retryAtMs_) Connect(nowMs);
      break;
    case Phase::kConnecting:
      if (nowMs >= phaseStartMs_ + kConnectTimeoutMs)
        Retry(nowMs, state_ == ModuleState::kModuleEnded ? ModuleState::kModuleEnded : ModuleState::kConnecting,
              "no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s");
      break;
    case Phase::kLoggingIn:
      if (nowMs >= phaseStartMs_ + kLoginGiveUpMs)
        Retry(nowMs, ModuleState::kConnecting, "the login was not answered");
      else if (nowMs >= phaseStartMs_ + kLoginPausedAfterMs && state_ != ModuleState::kPaused)
        SetState(ModuleState::kPaused, "the module pauses after wrong passwords", nowMs);
      break;
    case Phase::kLoggedIn:
      SendNext(nowMs);
      break;
  }
}

void ModuleLink::SetPassword(std::string password, std::uint64_t nowMs) {
  SecureClear(password_.data(), password_.size());
  password_ = std::move(password);
  if (state_ == ModuleState::kWrongPassword && phase_ == Phase::kIdle) {
    retryMs_ = 0;
    Connect(nowMs);
  }
}

ModuleLink::Queued ModuleLink::Enqueue(Command command, std::uint64_t nowMs) {
  if (phase_ != Phase::kLoggedIn) return Queued::kNotConnected;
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
  if (phase_ != Phase::kLoggedIn || queue_.empty()) return;
  if (lastSentMs_ && !textSinceSend_ && nowMs < *lastSentMs_ + kPaceGapMs) return;
  Command command = std::move(queue_.front());
  queue_.pop_front();
  lastSentMs_ = nowMs;
  textSinceSend_ = false;
  transport_.Send(*FrameText(command.text));
  events_.CommandSent(command.origin);
}
