#include "platform/TcpEndpoint_win32.h"

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "link/Limits.h"

namespace {

constexpr char kClassName[] = "TavenoTcpEndpoint";
// The listener's notices and the connection's come as different messages:
// Winsock reuses socket values, and a late notice for a closed listener must
// not be taken for one of the connection.
constexpr UINT kListenerMessage = WM_APP + 1;
constexpr UINT kConnectionMessage = WM_APP + 2;
constexpr UINT kDeferredMessage = WM_APP + 3;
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
    windowClass.lpfnWndProc = WindowProc;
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

TcpEndpoint::TcpEndpoint(HINSTANCE instance, ClientEndpointEvents& events)
    : events_(events), instance_(instance) {}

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

std::string TcpEndpoint::GetData() {
  std::string data;
  if (!connection_) return data;
  // One read of exactly what is waiting: a small command costs one recv and
  // no large buffer. The recv also re-enables the read notice; with nothing
  // waiting, the last recv has done that already.
  const std::size_t waiting = std::min(BytesWaiting(), kMaxReadPerCall);
  if (waiting == 0) return data;
  data.resize(waiting);
  const int got = recv(connection_.Get(), data.data(), static_cast<int>(waiting), 0);
  if (got == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) EndLater(Deferred::Error, error);
    data.clear();
  } else {
    data.resize(static_cast<std::size_t>(got));  // 0: the client has closed; its notice follows
  }
  bytesRead_ += data.size();
  return data;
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

LRESULT CALLBACK TcpEndpoint::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrA(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
  auto* self = reinterpret_cast<TcpEndpoint*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self) {
    const auto socket = static_cast<SOCKET>(wParam);
    switch (message) {
      case kListenerMessage:
        self->OnListenerEvent(socket, WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
        return 0;
      case kConnectionMessage:
        self->OnConnectionEvent(socket, WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
        return 0;
      case kDeferredMessage:
        self->OnDeferred();
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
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
  events_.Winsock1_ConnectionRequest(pendingId_);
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
    // FIONREAD, not a peeking recv: recv re-arms FD_READ, so a handler that
    // leaves the bytes waiting (reading paused) would be told again at once,
    // without end. A peer's close can come as an FD_READ with nothing to
    // read; so can a notice whose bytes an earlier GetData took.
    if (BytesWaiting() > 0)
      events_.Winsock1_DataArrival(connectionId_);
    else if (AtEndOfStream())
      PeerClosed(0);
  } else if (event == FD_WRITE) {
    if (const int failure = Flush()) Fail(connectionId_, failure);
  }
}

void TcpEndpoint::PeerClosed(int error) {
  const SocketId connection = connectionId_;
  const std::uint64_t generation = generation_;
  // What the client sent before it closed comes first, for as long as the
  // handler reads it (a handler that pauses reading would never drain it).
  // A handler that runs the event loop may meet the close nested, and end
  // the connection there: then it is done.
  while (BytesWaiting() > 0) {
    const std::uint64_t before = bytesRead_;
    events_.Winsock1_DataArrival(connection);
    if (generation != generation_) return;
    if (bytesRead_ == before) break;
  }
  if (error != 0) {
    Fail(connection, error);
    return;
  }
  CloseSockets();
  state_ = kStateClosed;
  events_.Winsock1_Close(connection);
}

void TcpEndpoint::OnDeferred() {
  switch (std::exchange(deferred_, Deferred::None)) {
    case Deferred::Close:
      events_.Winsock1_Close(deferredFor_);
      break;
    case Deferred::Error:
      events_.Winsock1_Error(deferredFor_, deferredError_);
      break;
    case Deferred::None:
      break;  // Close() or Listen() came first
  }
}

std::size_t TcpEndpoint::BytesWaiting() const {
  u_long waiting = 0;
  return ioctlsocket(connection_.Get(), FIONREAD, &waiting) == 0 ? waiting : 0;
}

bool TcpEndpoint::AtEndOfStream() const {
  char byte;
  return recv(connection_.Get(), &byte, 1, MSG_PEEK) == 0;
}

void TcpEndpoint::CloseSockets() {
  listener_.Reset();
  listenerId_ = 0;
  connection_.Reset();
  connectionId_ = 0;
  std::string().swap(queue_);  // frees what a client that stopped reading left
  queueStart_ = 0;
  remoteHostIP_.clear();
  deferred_ = Deferred::None;
  ++generation_;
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
  events_.Winsock1_Error(socket, error);
}
