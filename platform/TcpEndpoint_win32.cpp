#include "platform/TcpEndpoint_win32.h"

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "link/Limits.h"
#include "windows/OwnedWindow_win32.h"

namespace {

constexpr char kClassName[] = "TavenoTcpEndpoint";
// The listener's notices and the connection's come as different messages:
// Winsock reuses socket values, and a late notice for a closed listener must
// not be taken for one of the connection.
constexpr UINT kListenerMessage = WM_APP + 1;
constexpr UINT kConnectionMessage = WM_APP + 2;
constexpr UINT kDeferredMessage = WM_APP + 3;
// wParam: the number of the connection the read is for.
constexpr UINT kReadMessage = WM_APP + 4;
std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) ? text : "";
}

}  // namespace

class TcpEndpoint::Notifier {
 public:
  Notifier(HINSTANCE instance, TcpEndpoint& owner) {
    WSADATA data;
    startupError_ = WSAStartup(MAKEWORD(2, 2), &data);
    started_ = startupError_ == 0;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = OwnedWindowProc<TcpEndpoint, &TcpEndpoint::OnMessage>;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    RegisterClassExA(&windowClass);  // fails harmlessly when an earlier endpoint registered it
    window_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, &owner);
  }
  ~Notifier() {
    if (window_) DestroyWindow(window_);
    if (started_) WSACleanup();
  }
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  bool Ready() const { return started_ && window_; }
  // WSAStartup's error, 0 when it worked.
  int StartupError() const { return startupError_; }
  HWND Window() const { return window_; }

 private:
  int startupError_ = 0;
  bool started_ = false;
  HWND window_ = nullptr;
};

TcpEndpoint::Socket& TcpEndpoint::Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Reset();
    socket_ = other.Release();
  }
  return *this;
}

SOCKET TcpEndpoint::Socket::Release() { return std::exchange(socket_, INVALID_SOCKET); }

void TcpEndpoint::Socket::Reset() {
  if (socket_ != INVALID_SOCKET) closesocket(Release());
}

TcpEndpoint::TcpEndpoint(HINSTANCE instance) : instance_(instance) {}

// The sockets, declared after the notifier, close before Winsock is cleaned up.
TcpEndpoint::~TcpEndpoint() = default;

ListenResult TcpEndpoint::Listen() {
  Close();
  // Port 0 would bind any free port: not the one the client was told.
  if (localPort_ <= 0 || localPort_ > 65535) return {ListenFailure::NotATcpPort};
  if (!notifier_) {
    auto notifier = std::make_unique<Notifier>(instance_, *this);
    if (!notifier->Ready()) return {ListenFailure::Other, notifier->StartupError()};
    notifier_ = std::move(notifier);
  }
  Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!listener) return {ListenFailure::Other, WSAGetLastError()};
  // No SO_REUSEADDR: with it, Wine lets the bind fail with WSAEACCES while
  // another process listens, and a port in TIME_WAIT binds again without it.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<u_short>(localPort_));
  if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    // WSAEACCES: the holder's socket is exclusive, or may not be shared.
    const bool inUse = error == WSAEADDRINUSE || error == WSAEACCES;
    return {inUse ? ListenFailure::PortInUse : ListenFailure::Other, error};
  }
  if (listen(listener.Get(), SOMAXCONN) == SOCKET_ERROR ||
      WSAAsyncSelect(listener.Get(), notifier_->Window(), kListenerMessage, FD_ACCEPT) == SOCKET_ERROR)
    return {ListenFailure::Other, WSAGetLastError()};
  listener_ = std::move(listener);
  listenerId_ = NextId();
  state_ = kStateListening;
  return {ListenFailure::None, 0, listenerId_};
}

void TcpEndpoint::Accept(RequestId request) {
  if (!pending_ || request != pendingId_) return;
  Socket connection = std::move(pending_);
  CloseSockets();
  const SOCKET socket = connection.Get();
  // Both options only tune the connection; it works without them, so a
  // failure to set one is not an error of the connection.
  // Frames are small and answered at once: no waiting to coalesce them.
  const BOOL noDelay = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  // A client that vanished without closing is found out, and its slot freed.
  tcp_keepalive keepAlive = {1, kKeepAliveIdleMs, kKeepAliveIntervalMs};
  DWORD returned = 0;
  WSAIoctl(socket, SIO_KEEPALIVE_VALS, &keepAlive, sizeof keepAlive, nullptr, 0, &returned, nullptr, nullptr);

  connection_ = std::move(connection);
  connectionId_ = request;
  remoteHostIP_ = std::move(pendingIP_);
  state_ = kStateConnected;
  // Bytes that came before the take-over are announced by an FD_READ now.
  if (WSAAsyncSelect(socket, notifier_->Window(), kConnectionMessage, FD_READ | FD_WRITE | FD_CLOSE) ==
      SOCKET_ERROR)
    EndLater(Deferred::Error, WSAGetLastError());
}

void TcpEndpoint::Close() {
  CloseSockets();
  state_ = kStateClosed;
}

void TcpEndpoint::Thaw() {
  if (!std::exchange(frozen_, false) || !connection_) return;
  // What came meanwhile was left in the socket, and no notice comes for it
  // until a recv.
  PostMessageA(notifier_->Window(), kReadMessage, static_cast<WPARAM>(connectionId_), 0);
}

void TcpEndpoint::SendData(std::string_view bytes) {
  if (!connection_ || bytes.empty()) return;
  queue_.append(bytes);
  if (const int error = Flush()) {
    EndLater(Deferred::Error, error);
    return;
  }
  // A client that does not read would make the queue grow without end.
  if (queue_.size() - queueStart_ > kMaxSendQueueBytes) EndLater(Deferred::Close, 0);
}

int TcpEndpoint::Flush() {
  while (queueStart_ < queue_.size()) {
    const std::size_t left = queue_.size() - queueStart_;
    const int sent = send(connection_.Get(), queue_.data() + queueStart_,
                          static_cast<int>(std::min<std::size_t>(left, INT_MAX)), 0);
    if (sent == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) break;  // FD_WRITE comes when it takes more
      return error;
    }
    queueStart_ += static_cast<std::size_t>(sent);
  }
  if (queueStart_ == queue_.size()) {
    queue_.clear();
    queueStart_ = 0;
  } else if (queueStart_ >= queue_.size() / 2) {
    queue_.erase(0, queueStart_);
    queueStart_ = 0;
  }
  return 0;
}

LRESULT TcpEndpoint::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto socket = static_cast<SOCKET>(wParam);
  switch (message) {
    case kListenerMessage:
      OnListenerEvent(socket, WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
      return 0;
    case kConnectionMessage:
      OnConnectionEvent(socket, WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
      return 0;
    case kDeferredMessage:
      OnDeferred();
      return 0;
    case kReadMessage:
      if (connection_ && wParam == static_cast<WPARAM>(connectionId_)) OnReadable();
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void TcpEndpoint::OnListenerEvent(SOCKET socket, int event, int error) {
  // A notice can still arrive for a socket already closed.
  if (!listener_ || socket != listener_.Get() || event != FD_ACCEPT) return;
  if (error != 0) {
    Fail(listenerId_, error);
    return;
  }
  sockaddr_in address = {};
  int length = sizeof address;
  Socket accepted(accept(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length));
  if (!accepted) return;  // the client gave up before it was accepted
  pending_ = std::move(accepted);
  pendingIP_ = AddressText(address);
  pendingId_ = NextId();
  events_->Winsock1_ConnectionRequest(pendingId_);
  pending_.Reset();  // the handler did not take it
  pendingIP_.clear();
}

void TcpEndpoint::OnConnectionEvent(SOCKET socket, int event, int error) {
  if (!connection_ || socket != connection_.Get()) return;
  if (event == FD_CLOSE) {
    PeerClosed(error);  // Wine reports a client's reset as an orderly close
  } else if (error != 0) {
    Fail(connectionId_, error);
  } else if (event == FD_READ) {
    OnReadable();
  } else if (event == FD_WRITE) {
    if (const int failure = Flush()) Fail(connectionId_, failure);
  }
}

// The bytes are read here, before the handler is told, so a notice with
// nothing behind it (its bytes taken by an earlier read, or a peer's close)
// raises no DataArrival. A frozen connection is read too, into held_, but
// only up to one arrival's worth and without telling the handler: Winsock
// tells of a close only once what came before it is read, and a client that
// goes while its connection is frozen must not hold the one slot until the
// pause ends. Past that much nothing is read, so FD_READ is not re-armed
// without end.
void TcpEndpoint::OnReadable() {
  const SocketId connection = connectionId_;
  if (frozen_) {
    ReadWaiting(held_);
    if (connectionId_ != connection) return;  // the read failed; Error follows
    if (endOfStream_) PeerClosed(0);
    return;
  }
  std::string bytes = std::exchange(held_, {});
  // A full hold was read without a recv, so no FD_READ comes for the rest.
  const bool readAgain = bytes.size() >= kMaxReadPerArrival;
  ReadWaiting(bytes);
  if (connectionId_ != connection) return;
  if (endOfStream_) {
    PeerClosed(0, std::move(bytes));
    return;
  }
  if (!bytes.empty()) events_->Winsock1_DataArrival(connection, std::move(bytes));
  if (readAgain && connectionId_ == connection)
    PostMessageA(notifier_->Window(), kReadMessage, static_cast<WPARAM>(connectionId_), 0);
}

void TcpEndpoint::PeerClosed(int error, std::string bytes) {
  const SocketId connection = connectionId_;
  // What the client sent before it closed comes first, for as long as the
  // handler reads; a frozen connection's bytes go with it. A handler that
  // runs the event loop may meet the close nested, and end the connection
  // there: then it is done.
  if (bytes.empty()) bytes = std::exchange(held_, {});
  while (!frozen_) {
    if (bytes.empty()) ReadWaiting(bytes);
    if (connectionId_ != connection) return;  // the read failed; Error follows
    if (bytes.empty()) break;
    events_->Winsock1_DataArrival(connection, std::move(bytes));
    if (connectionId_ != connection) return;
    bytes.clear();
  }
  if (error != 0) {
    Fail(connection, error);
    return;
  }
  CloseSockets();
  state_ = kStateClosed;
  events_->Winsock1_Close(connection);
}

void TcpEndpoint::OnDeferred() {
  switch (std::exchange(deferred_, Deferred::None)) {
    case Deferred::Close:
      events_->Winsock1_Close(deferredFor_);
      break;
    case Deferred::Error:
      events_->Winsock1_Error(deferredFor_, deferredError_);
      break;
    case Deferred::None:
      break;  // Close() or Listen() came first
  }
}

void TcpEndpoint::ReadWaiting(std::string& into) {
  if (!piece_) piece_ = std::make_unique<char[]>(kReadPiece);
  while (!endOfStream_ && into.size() < kMaxReadPerArrival) {
    const std::size_t room = std::min(kReadPiece, kMaxReadPerArrival - into.size());
    const int got = recv(connection_.Get(), piece_.get(), static_cast<int>(room), 0);
    if (got == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) EndLater(Deferred::Error, error);
      return;
    }
    if (got == 0) {
      endOfStream_ = true;
      return;
    }
    into.append(piece_.get(), static_cast<std::size_t>(got));
    // A short answer took all that was waiting; bytes that come after it are
    // announced by a new FD_READ. At the bound, the last recv has re-armed it.
    if (static_cast<std::size_t>(got) < room) return;
  }
}

void TcpEndpoint::CloseSockets() {
  listener_.Reset();
  listenerId_ = 0;
  connection_.Reset();
  connectionId_ = 0;
  std::string().swap(queue_);  // frees what a client that stopped reading left
  queueStart_ = 0;
  std::string().swap(held_);
  piece_.reset();
  endOfStream_ = false;
  frozen_ = false;
  remoteHostIP_.clear();
  deferred_ = Deferred::None;
}

void TcpEndpoint::EndLater(Deferred event, int error) {
  const SocketId connection = connectionId_;
  CloseSockets();
  state_ = event == Deferred::Error ? kStateError : kStateClosed;
  deferred_ = event;
  deferredError_ = error;
  deferredFor_ = connection;
  PostMessageA(notifier_->Window(), kDeferredMessage, 0, 0);
}

void TcpEndpoint::Fail(SocketId socket, int error) {
  CloseSockets();
  state_ = kStateError;
  events_->Winsock1_Error(socket, error);
}
