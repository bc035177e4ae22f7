#pragma once
// Winsock1: the TCP server endpoint on Winsock 2, notified through window
// messages, so its events arrive on the UI thread from the event loop.
//
// One endpoint holds one socket at a time: the listener or the connection.
// ConnectionRequest announces a socket already accepted; the handler closes
// the endpoint (the listener goes, so further clients are refused) and takes
// the socket over with Accept. A socket the handler leaves is closed.
//
// When a connection ends the endpoint has closed it already: State is closed
// in the Close event and error in the Error event. Every event carries the
// number of the socket it was raised for (see SocketId).
//
// No method raises an event: what a method finds (a client that stopped
// reading, a failed send) is raised later from the event loop, because the
// caller may be in the middle of a handler.
#include <winsock2.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "link/ClientEndpoint.h"

class TcpEndpoint : public ClientEndpoint {
 public:
  TcpEndpoint(HINSTANCE instance, ClientEndpointEvents& events);
  ~TcpEndpoint() override;
  TcpEndpoint(const TcpEndpoint&) = delete;
  TcpEndpoint& operator=(const TcpEndpoint&) = delete;

  void SetLocalPort(std::int32_t port) override { localPort_ = port; }
  int State() const override { return state_; }
  // Closes whatever the endpoint holds, then listens on 0.0.0.0:LocalPort.
  ListenResult Listen() override;
  // Takes over the socket of the request announced last; closes the listener.
  void Accept(RequestId request) override;
  void Close() override;
  // At most kMaxReadPerCall bytes; a further DataArrival follows for the rest.
  // Inside DataArrival: what the arrival read; elsewhere it reads what waits.
  std::string GetData() override;
  void SendData(std::string_view bytes) override;
  std::string RemoteHostIP() const override { return remoteHostIP_; }

  static constexpr std::size_t kMaxReadPerCall = 256 * 1024;
  // One recv takes at most this much; a shorter answer means all was read.
  static constexpr std::size_t kReadPiece = 64 * 1024;

 private:
  // Owns one socket; closesocket when it goes.
  class Socket {
   public:
    Socket() = default;
    explicit Socket(SOCKET socket) : socket_(socket) {}
    ~Socket() { Reset(); }
    Socket(Socket&& other) noexcept : socket_(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    SOCKET Get() const { return socket_; }
    explicit operator bool() const { return socket_ != INVALID_SOCKET; }
    SOCKET Release();
    void Reset();

   private:
    SOCKET socket_ = INVALID_SOCKET;
  };

  // WSAStartup and the message-only window that WSAAsyncSelect posts to. Made
  // at the first Listen: settings mode and a second instance never need them.
  class Notifier;

  enum class Deferred { None, Close, Error };

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnListenerEvent(SOCKET socket, int event, int error);
  void OnConnectionEvent(SOCKET socket, int event, int error);
  void OnDeferred();

  // FD_READ, or a read the endpoint owes itself.
  void OnReadable();
  void PeerClosed(int error);
  // Appends what is waiting to into, up to kMaxReadPerCall in all.
  void ReadWaiting(std::string& into);
  // Posts a read for the connection held now, to run from the event loop.
  void ReadLater();
  // Sends from the queue until it is empty or the socket would block; the
  // Winsock error when the connection failed, else 0.
  int Flush();
  void CloseSockets();
  // The connection ends now; its event is raised from the event loop.
  void EndLater(Deferred event, int error);
  // Closes what the endpoint holds and raises Error for socket at once
  // (event loop only).
  void Fail(SocketId socket, int error);
  SocketId NextId() { return ++lastId_; }

  ClientEndpointEvents& events_;
  HINSTANCE instance_;
  std::unique_ptr<Notifier> notifier_;
  std::int32_t localPort_ = 0;
  int state_ = kStateClosed;

  SocketId lastId_ = 0;
  Socket listener_;
  SocketId listenerId_ = 0;
  Socket pending_;  // accepted, announced by ConnectionRequest, not yet taken over
  std::string pendingIP_;
  RequestId pendingId_ = 0;
  Socket connection_;
  SocketId connectionId_ = 0;
  std::string remoteHostIP_;
  // Read by an arrival and not yet taken by GetData.
  std::string arrived_;
  std::unique_ptr<char[]> piece_;
  // A read found the end of the client's stream.
  bool endOfStream_ = false;
  // Bytes came while arrived_ waited for a reader that had paused.
  bool readPending_ = false;

  // Bytes that send() has not taken yet: queue_ from queueStart_ on.
  std::string queue_;
  std::size_t queueStart_ = 0;

  Deferred deferred_ = Deferred::None;
  int deferredError_ = 0;
  SocketId deferredFor_ = 0;

  // Changes whenever the endpoint's sockets change, so that code which raised
  // an event can tell whether the handler replaced what it was working on.
  std::uint64_t generation_ = 0;
};
