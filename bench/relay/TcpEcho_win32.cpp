// TcpEcho.exe PORT
//
// A plain TCP echo in the module's own style: one thread, Winsock events as
// window messages (WSAAsyncSelect), TCP_NODELAY, every byte read sent back at
// once. Serves one client, then ends; prints "listening" once clients can
// connect. Ends by itself when no client comes within a minute.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "windows/OwnedWindow_win32.h"

namespace {

constexpr UINT kSocketMessage = WM_APP + 1;
constexpr UINT_PTR kNoClientTimer = 1;
constexpr UINT kNoClientMs = 60'000;

class Socket {
 public:
  explicit Socket(SOCKET socket = INVALID_SOCKET) : socket_(socket) {}
  ~Socket() { Reset(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket& operator=(Socket&& other) noexcept {
    std::swap(socket_, other.socket_);
    return *this;
  }
  SOCKET Get() const { return socket_; }
  explicit operator bool() const { return socket_ != INVALID_SOCKET; }
  void Reset() {
    if (socket_ != INVALID_SOCKET) closesocket(std::exchange(socket_, INVALID_SOCKET));
  }

 private:
  SOCKET socket_;
};

class Winsock {
 public:
  Winsock() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Winsock() {
    if (started_) WSACleanup();
  }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
  bool Started() const { return started_; }

 private:
  bool started_ = false;
};

class Echo {
 public:
  explicit Echo(HINSTANCE instance) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = OwnedWindowProc<Echo, &Echo::OnMessage>;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "TavenoBenchTcpEcho";
    RegisterClassExA(&windowClass);
    window_ = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              instance, this);
  }
  ~Echo() {
    if (window_) DestroyWindow(window_);
  }
  Echo(const Echo&) = delete;
  Echo& operator=(const Echo&) = delete;

  int Run(int port) {
    if (!winsock_.Started() || !window_) return Fail("could not start Winsock");
    listener_ = Socket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<u_short>(port));
    if (!listener_ ||
        bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_.Get(), 1) != 0 ||
        WSAAsyncSelect(listener_.Get(), window_, kSocketMessage, FD_ACCEPT) != 0)
      return Fail("could not listen");
    SetTimer(window_, kNoClientTimer, kNoClientMs, nullptr);
    std::printf("listening\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return exitCode_;
  }

 private:
  static int Fail(const char* what) {
    std::fprintf(stderr, "TcpEcho: %s (error %d)\n", what, WSAGetLastError());
    return 1;
  }

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kSocketMessage) {
      OnSocket(static_cast<SOCKET>(wParam), WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
      return 0;
    }
    if (message == WM_TIMER) {
      std::fprintf(stderr, "TcpEcho: no client came\n");
      End(1);
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  void OnSocket(SOCKET socket, int event, int error) {
    if (event == FD_ACCEPT && listener_ && socket == listener_.Get()) {
      Accept();
    } else if (connection_ && socket == connection_.Get()) {
      if (error != 0 || event == FD_CLOSE) {
        End(error != 0 ? 1 : 0);
      } else if (event == FD_READ) {
        Read();
      } else if (event == FD_WRITE) {
        Flush();
      }
    }
  }

  void Accept() {
    connection_ = Socket(accept(listener_.Get(), nullptr, nullptr));
    if (!connection_) return;
    KillTimer(window_, kNoClientTimer);
    listener_.Reset();
    const BOOL noDelay = TRUE;
    setsockopt(connection_.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof noDelay);
    if (WSAAsyncSelect(connection_.Get(), window_, kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE) != 0)
      End(1);
  }

  // One recv per notice: a further FD_READ follows while bytes are left.
  void Read() {
    char chunk[64 * 1024];
    const int got = recv(connection_.Get(), chunk, sizeof chunk, 0);
    if (got > 0) {
      pending_.append(chunk, static_cast<std::size_t>(got));
      Flush();
    } else if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
      End(got == 0 ? 0 : 1);
    }
  }

  void Flush() {
    while (!pending_.empty()) {
      const int sent = send(connection_.Get(), pending_.data(), static_cast<int>(pending_.size()), 0);
      if (sent == SOCKET_ERROR) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) End(1);
        return;  // FD_WRITE comes when it takes more
      }
      pending_.erase(0, static_cast<std::size_t>(sent));
    }
  }

  void End(int exitCode) {
    exitCode_ = exitCode;
    connection_.Reset();
    listener_.Reset();
    PostQuitMessage(exitCode);
  }

  Winsock winsock_;
  HWND window_ = nullptr;
  Socket listener_;
  Socket connection_;
  std::string pending_;
  int exitCode_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int port = argc == 2 ? std::atoi(argv[1]) : 0;
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "usage: TcpEcho.exe PORT\n");
    return 2;
  }
  Echo echo(GetModuleHandleA(nullptr));
  return echo.Run(port);
}
