#include "link/ClientLink.h"

#include "link/Framing.h"
#include "link/Funktionen.h"
#include "link/Limits.h"
#include "link/Protocol.h"

#include <exception>

void ClientLink::StartListening() {
  winsock1_.SetLocalPort(state_.lClientPort);
  Listen();
}

void ClientLink::Listen() {
  if (!winsock1_.Listen())
    log_.Note("cannot listen on port " + std::to_string(state_.lClientPort) +
              "; trying again at the next watchdog tick");
}

void ClientLink::WatchdogTick() {
  const int state = winsock1_.State();
  if (!shutDown_ && state != kStateListening && state != kStateConnected) Listen();
}

void ClientLink::Shutdown() {
  shutDown_ = true;
  ++generation_;
  timers_.Stop(TimerId::LoginDeadline);
  timers_.Stop(TimerId::ReadPause);
  winsock1_.Close();
}

void ClientLink::Winsock1_ConnectionRequest(RequestId request) {
  if (shutDown_) return;
  winsock1_.Close();  // ends listening: one client at a time
  winsock1_.Accept(request);
  state_.bLoggedIn = false;
  state_.sNetBuffer.clear();
  ++generation_;
  peer_ = winsock1_.RemoteHostIP();
  readingPaused_ = false;
  timers_.Stop(TimerId::ReadPause);
  timers_.Start(TimerId::LoginDeadline, kLoginDeadlineMs);
  if (const std::uint32_t left = throttle_.PauseLeft(peer_, timers_.NowMs())) PauseReading(left);
}

void ClientLink::Winsock1_DataArrival() {
  // While paused the bytes wait in the socket; the end of the pause reads them.
  if (shutDown_ || readingPaused_) return;
  state_.sNetBuffer.Append(winsock1_.GetData());
  state_.sNetBuffer.DropLeadingNoise();
  ReceiveLoop();
  if (state_.sNetBuffer.size() > kMaxUnframedBytes && !shutDown_) {
    log_.Note("client sent more than " + std::to_string(kMaxUnframedBytes) +
              " bytes that make no frame; disconnected");
    EndConnection();
  }
}

void ClientLink::ReceiveLoop() {
  const std::uint64_t generation = generation_;
  while (!readingPaused_ && generation == generation_) {
    std::optional<std::string> message = TakeFrame(state_.sNetBuffer);
    if (!message) break;
    state_.sNetBuffer.DropLeadingNoise();
    // An empty message is neither logged, answered nor handed on; the frames
    // behind it are handled all the same.
    if (!message->empty()) HandleNetMessage(*message);
  }
}

void ClientLink::HandleNetMessage(std::string_view message) {
  log_.FromClient(message);
  if (IsLoginMessage(message)) {
    if (PasswordAccepted(GetField(message, 2, "="))) {
      throttle_.Succeeded(peer_);
      timers_.Stop(TimerId::LoginDeadline);
      // Logged in before the event-loop pass, so a command right behind the
      // login is handed on and not dropped.
      state_.bLoggedIn = true;
      Reply(kPasswordOK);
    } else {
      if (const std::uint32_t pause = throttle_.Failed(peer_, timers_.NowMs())) PauseReading(pause);
      Reply(kPasswordWrong);
    }
    return;  // a login message never reaches the host
  }
  if (state_.bLoggedIn) hostLink_.SendAppComm(message);
}

bool ClientLink::PasswordAccepted(const std::string& value) const {
  try {
    return PasswordMatches(state_.sPassword, value, kdf_);
  } catch (const std::exception& failure) {
    // The platform could not derive the hash: a login that cannot be checked
    // is refused.
    log_.Note(std::string("password check failed: ") + failure.what());
    return false;
  }
}

void ClientLink::Reply(std::string_view text) {
  if (auto frame = PackMessage(text, log_)) {
    winsock1_.SendData(*frame);
    pump_.RunOnePass();
  }
}

void ClientLink::PauseReading(std::uint32_t ms) {
  readingPaused_ = true;
  timers_.Start(TimerId::ReadPause, ms);
}

void ClientLink::TimerFired(TimerId id) {
  timers_.Stop(id);  // both are one-shot
  if (shutDown_) return;
  if (id == TimerId::LoginDeadline) {
    if (winsock1_.State() == kStateConnected && !state_.bLoggedIn) {
      log_.Note("no login within " + std::to_string(kLoginDeadlineMs / 1000) + " s; disconnected");
      EndConnection();
    }
  } else if (id == TimerId::ReadPause && readingPaused_) {
    readingPaused_ = false;
    ReceiveLoop();
    Winsock1_DataArrival();  // what waited in the socket meanwhile
  }
}

void ClientLink::Winsock1_Close() {
  if (!shutDown_) EndConnection();
}

void ClientLink::Winsock1_Error(int) {
  if (!shutDown_) EndConnection();
}

void ClientLink::EndConnection() {
  timers_.Stop(TimerId::LoginDeadline);
  timers_.Stop(TimerId::ReadPause);
  readingPaused_ = false;
  winsock1_.Close();
  Listen();
}
