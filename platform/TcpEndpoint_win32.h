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
// number of the socket it was raised for (see SocketId), and the endpoint
// itself tells its own stale notices the same way: a read or an end posted
// for a connection that is no longer the one held does nothing.
//
// No method raises an event: what a method finds (a client that stopped
// reading, a failed send) or starts (the read after Thaw) is raised later
// from the event loop, because the caller may be in the middle of a handler.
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
  explicit TcpEndpoint(HINSTANCE instance);
  ~TcpEndpoint() override;
  TcpEndpoint(const TcpEndpoint&) = delete;
  TcpEndpoint& operator=(const TcpEndpoint&) = delete;

  // Where the events go; given before the first Listen, since the receiver
  // is made after the endpoint.
  void RaiseEventsTo(ClientEndpointEvents& events) { events_ = &events; }

  void SetLocalPort(std::int32_t port) override { localPort_ = port; }
  int State() const override { return state_; }
  // Closes whatever the endpoint holds, then listens on 0.0.0.0:LocalPort.
  ListenResult Listen() override;
  // Takes over the socket of the request announced last; closes the listener.
  void Accept(RequestId request) override;
  void Close() override;
  // A frozen connection raises no DataArrival; what it reads meanwhile,
  // one arrival's worth at most, waits in held_ for the read Thaw posts.
  void Freeze() override { frozen_ = true; }
  void Thaw() override;
  void SendData(std::string_view bytes) override;
  std::string RemoteHostIP() const override { return remoteHostIP_; }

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

  // FD_READ, or the read that Thaw posted: at most kMaxReadPerArrival bytes
  // in one DataArrival; a further FD_READ follows for the rest.
  void OnReadable();
  // What the client sent before it closed, then Close (or Error); bytes: a
  // first part already read.
  void PeerClosed(int error, std::string bytes = {});
  // Appends what is waiting to into, up to kMaxReadPerArrival in all.
  void ReadWaiting(std::string& into);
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

  ClientEndpointEvents* events_ = nullptr;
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
  std::unique_ptr<char[]> piece_;
  // A read found the end of the client's stream.
  bool endOfStream_ = false;
  bool frozen_ = false;
  // Read while frozen, not yet raised.
  std::string held_;

  // Bytes that send() has not taken yet: queue_ from queueStart_ on.
  std::string queue_;
  std::size_t queueStart_ = 0;

  Deferred deferred_ = Deferred::None;
  int deferredError_ = 0;
  SocketId deferredFor_ = 0;
};
