#include "link/ClientLink.h"

#include "link/Framing.h"
#include "link/Funktionen.h"
#include "link/Limits.h"
#include "link/Protocol.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace {

std::string ListenFailureReason(const ListenResult& result) {
  std::string reason;
  switch (result.failure) {
    case ListenFailure::None:
      return reason;
    case ListenFailure::NotATcpPort:
      return "not a TCP port (1 to 65535)";
    case ListenFailure::PortInUse:
      reason = "in use by another program";
      break;
    case ListenFailure::Other:
      if (result.winsockError == 0) return "the socket layer could not be set up";
      reason = "the socket layer refused";
      break;
  }
  if (result.winsockError != 0) reason += " (Winsock error " + std::to_string(result.winsockError) + ")";
  return reason;
}

}  // namespace

void ClientLink::Start(std::int32_t lClientPort, std::string sPassword) {
  lClientPort_ = lClientPort;
  sPassword_ = std::move(sPassword);
  winsock1_.SetLocalPort(lClientPort_);
  Listen();
}

void ClientLink::Listen() {
  const ListenResult result = winsock1_.Listen();
  listener_ = result.Listening() ? result.listener : 0;
  if (!result.Listening())
    log_.Note("cannot listen on port " + std::to_string(lClientPort_) + ": " + ListenFailureReason(result) +
              "; trying again at the next watchdog tick");
}

void ClientLink::WatchdogTick() {
  const int state = winsock1_.State();
  if (state == kStateListening || state == kStateConnected) return;
  // A connection whose end the endpoint has not raised yet ends here, so
  // that its late event finds nothing to end.
  if (connection_ != 0)
    EndConnection();
  else
    Listen();
}

void ClientLink::Shutdown(Farewell farewell) {
  const bool tell = farewell == Farewell::AppClose && ClientLoggedIn();
  ForgetConnection();
  listener_ = 0;
  // The module has ended: no pass of the event loop would run a handler.
  if (tell) Send(kAppClose);
  winsock1_.Close();
}

void ClientLink::Winsock1_ConnectionRequest(RequestId request) {
  winsock1_.Close();  // ends listening: one client at a time
  winsock1_.Accept(request);
  listener_ = 0;
  connection_ = request;
  bLoggedIn = false;
  sNetBuffer.clear();
  bytesWithoutLogin_ = 0;
  peer_ = winsock1_.RemoteHostIP();
  readingPaused_ = false;
  timers_.Stop(TimerId::ReadPause);
  timers_.Start(TimerId::LoginLifetime, kNotLoggedInLifetimeMs);
  loginReadingLeftMs_ = kLoginDeadlineMs;
  RunLoginClock();
  if (const std::uint32_t left = throttle_.PauseLeft(peer_, timers_.NowMs())) PauseReading(left);
}

void ClientLink::Winsock1_DataArrival(SocketId connection, std::string bytes) {
  if (!IsCurrent(connection)) return;
  const std::size_t arrived = sNetBuffer.size() + bytes.size();
  sNetBuffer.Append(std::move(bytes));
  sNetBuffer.DropLeadingNoise();
  if (!bLoggedIn) bytesWithoutLogin_ += arrived - sNetBuffer.size();  // the noise
  ReceiveLoop();  // returns at once when this arrival is nested in a loop on the connection
  EnforceBounds(connection);
}

void ClientLink::EnforceBounds(SocketId connection) {
  // A handler nested in the loop may have ended this connection already.
  if (!IsCurrent(connection)) return;
  // Frames that wait for the end of a pause are not counted: nothing more is
  // read meanwhile, and they may be logins.
  if (!bLoggedIn && !readingPaused_ && bytesWithoutLogin_ + sNetBuffer.size() > kMaxBytesBeforeLogin)
    Drop("client sent more than " + std::to_string(kMaxBytesBeforeLogin) + " bytes without a login; disconnected");
  else if (sNetBuffer.size() > kMaxUnframedBytes)
    // Complete frames wait while a loop hands the one before them to the
    // host; otherwise what is held cannot become a frame in time.
    Drop(FrameWaits(sNetBuffer.View())
             ? "client sent commands faster than the player takes them: more than " +
                   std::to_string(kMaxUnframedBytes) + " bytes wait; disconnected"
             : "client sent more than " + std::to_string(kMaxUnframedBytes) + " bytes that make no frame; disconnected");
}

void ClientLink::ReceiveLoop() {
  // One loop per connection at a time: a loop nested in another would hand
  // its frames over before the outer one has handed over the frame in hand.
  const SocketId connection = connection_;
  if (connection == 0 || receivingFrom_ == connection) return;
  receivingFrom_ = connection;
  while (!readingPaused_ && IsCurrent(connection)) {
    const std::size_t held = sNetBuffer.size();
    std::optional<std::string> message = TakeFrame(sNetBuffer);
    if (!message) break;
    sNetBuffer.DropLeadingNoise();
    if (!bLoggedIn)
      bytesWithoutLogin_ = IsLoginMessage(*message) ? 0 : bytesWithoutLogin_ + held - sNetBuffer.size();
    // An empty message is neither logged, answered nor handed on; the frames
    // behind it are handled all the same.
    if (message->empty()) continue;
    HandleNetMessage(*message);
    if (IsLoginMessage(*message)) SecureClear(message->data(), message->size());
  }
  if (receivingFrom_ == connection) receivingFrom_ = 0;
}

void ClientLink::HandleNetMessage(std::string_view message) {
  log_.FromClient(message);
  if (IsLoginMessage(message)) {
    std::string value = GetField(message, 2, "=");
    if (PasswordAccepted(value)) {
      throttle_.Succeeded(peer_);
      timers_.Stop(TimerId::LoginDeadline);
      timers_.Stop(TimerId::LoginLifetime);
      // Logged in before the event-loop pass, so a command right behind the
      // login is handed on and not dropped.
      bLoggedIn = true;
      SendToClient(kPasswordOK);
    } else {
      if (const std::uint32_t pause = throttle_.Failed(peer_, timers_.NowMs())) PauseReading(pause);
      SendToClient(kPasswordWrong);
    }
    return;  // a login message never reaches the host
  }
  // A nested handler may end the connection while the host is asked.
  if (bLoggedIn) hostLink_.SendAppComm(message, [this, connection = connection_] { return IsCurrent(connection); });
}

bool ClientLink::PasswordAccepted(std::string& value) const {
  bool accepted = false;
  try {
    accepted = PasswordMatches(sPassword_, value, kdf_);
  } catch (const std::exception& failure) {
    // The platform could not derive the hash: a login that cannot be checked
    // is refused.
    log_.Note(std::string("password check failed: ") + failure.what());
  }
  SecureClear(value.data(), value.size());
  return accepted;
}

bool ClientLink::ClientLoggedIn() const {
  return connection_ != 0 && winsock1_.State() == kStateConnected && bLoggedIn;
}

// Each send is followed by one pass of the event loop, as the module has
// always done: what waited meanwhile (the client's next bytes, its close, a
// host text, a timer) runs before the next text is handled, so a run of
// texts in one direction does not hold back the other, and the endpoint's
// own notices (a send the socket could not take at once) are handled
// between them. What runs nested there is listed at the top of the header.
void ClientLink::SendToClient(std::string_view text) {
  if (Send(text)) pump_.RunOnePass();
}

bool ClientLink::Send(std::string_view text) {
  log_.ToClient(text);
  const std::optional<std::string> frame = FrameText(text);
  if (!frame) {
    log_.Note("not sent: a text of " + std::to_string(text.size()) + " bytes is longer than a frame can hold (" +
              std::to_string(kMaxPayload) + ")");
    return false;
  }
  winsock1_.SendData(*frame);
  return true;
}

void ClientLink::PauseReading(std::uint32_t ms) {
  readingPaused_ = true;
  winsock1_.Freeze();
  if (!bLoggedIn) StopLoginClock();
  timers_.Start(TimerId::ReadPause, ms);
}

void ClientLink::RunLoginClock() {
  loginClockStartMs_ = timers_.NowMs();
  // A timer of 0 would never fire; what is left of a late one is due now.
  timers_.Start(TimerId::LoginDeadline, std::max<std::uint32_t>(loginReadingLeftMs_, 1));
}

void ClientLink::StopLoginClock() {
  timers_.Stop(TimerId::LoginDeadline);
  const std::uint64_t ran = timers_.NowMs() - loginClockStartMs_;
  loginReadingLeftMs_ = ran < loginReadingLeftMs_ ? loginReadingLeftMs_ - static_cast<std::uint32_t>(ran) : 0;
}

void ClientLink::TimerFired(TimerId id) {
  timers_.Stop(id);  // all three are one-shot
  if (id == TimerId::LoginDeadline || id == TimerId::LoginLifetime) {
    if (connection_ != 0 && !bLoggedIn)
      Drop(id == TimerId::LoginDeadline
               ? "no login within " + std::to_string(kLoginDeadlineMs / 1000) + " s; disconnected"
               : "no login within " + std::to_string(kNotLoggedInLifetimeMs / 60'000) +
                     " minutes of connecting; disconnected");
  } else if (id == TimerId::ReadPause && readingPaused_) {
    readingPaused_ = false;
    if (connection_ != 0 && !bLoggedIn) RunLoginClock();
    winsock1_.Thaw();  // what waited in the socket comes from the event loop
    const SocketId connection = connection_;
    ReceiveLoop();  // the frames that waited in the buffer
    EnforceBounds(connection);
  }
}

void ClientLink::Winsock1_Close(SocketId connection) {
  if (IsCurrent(connection)) EndConnection();
}

void ClientLink::Winsock1_Error(SocketId socket, int) {
  if (IsCurrent(socket)) {
    EndConnection();
  } else if (socket != 0 && socket == listener_) {
    winsock1_.Close();
    Listen();
  }
}

void ClientLink::Drop(const std::string& why) {
  log_.Note(why);
  EndConnection();
}

void ClientLink::EndConnection() {
  ForgetConnection();
  winsock1_.Close();
  Listen();
}

void ClientLink::ForgetConnection() {
  connection_ = 0;
  // Nothing more of the connection is handled, also by a receive loop that
  // was running when it ended.
  sNetBuffer.clear();
  timers_.Stop(TimerId::LoginDeadline);
  timers_.Stop(TimerId::LoginLifetime);
  timers_.Stop(TimerId::ReadPause);
  readingPaused_ = false;
}
