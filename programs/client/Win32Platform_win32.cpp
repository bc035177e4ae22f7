#include "programs/client/Win32Platform.h"

#include <ws2tcpip.h>
#include <windows.h>

#include <deque>
#include <mutex>
#include <thread>

#include "programs/common/Win32Console.h"
#include "windows/SystemErrorText_win32.h"
#include "windows/WideText_win32.h"

namespace {

constexpr int kSendTimeoutMs = 30'000;

ConnectOutcome Classify(int error) {
  switch (error) {
    case 0:
      return {ConnectResult::kConnected, ""};
    case WSAECONNREFUSED:
      return {ConnectResult::kRefused, SystemErrorText(error)};
    case WSAETIMEDOUT:
      return {ConnectResult::kTimedOut, SystemErrorText(error)};
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEADDRNOTAVAIL:
      return {ConnectResult::kUnreachable, SystemErrorText(error)};
    default:
      return {ConnectResult::kFailed, SystemErrorText(error)};
  }
}

// Connects one non-blocking socket within timeoutMs.
ConnectOutcome ConnectOne(SOCKET socket, const ADDRINFOW& address, std::uint32_t timeoutMs) {
  if (connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return Classify(0);
  if (WSAGetLastError() != WSAEWOULDBLOCK) return Classify(WSAGetLastError());
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket, &writable);
  FD_SET(socket, &failed);
  timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000 * 1000)};
  const int ready = select(0, nullptr, &writable, &failed, &limit);
  if (ready == 0) return {ConnectResult::kTimedOut, "no answer"};
  if (ready == SOCKET_ERROR) return Classify(WSAGetLastError());
  if (FD_ISSET(socket, &failed)) {
    int error = 0;
    int length = sizeof error;
    getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    return Classify(error ? error : WSAECONNREFUSED);
  }
  return Classify(0);
}

}  // namespace

// Chunks of standard input, filled by the reader thread. The event is set
// while there is a chunk or the end to take.
struct Win32Platform::InputQueue {
  std::mutex mutex;
  std::deque<std::string> chunks;
  bool ended = false;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  InputQueue() = default;
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;
  ~InputQueue() { CloseHandle(ready); }

  void Push(std::string chunk, bool end) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!chunk.empty()) chunks.push_back(std::move(chunk));
    ended = ended || end;
    SetEvent(ready);
  }
};

namespace {

// Reads standard input until its end: a console as characters (UTF-8 for the
// session; a line that begins with Ctrl-Z ends it, and so does one with
// Ctrl-D, which Wine's console passes on where it drops Ctrl-Z), anything
// else as bytes.
void ReadInput(std::shared_ptr<Win32Platform::InputQueue> queue) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const bool console = IsConsoleHandle(input);
  for (;;) {
    if (console) {
      wchar_t chunk[4096];
      DWORD got = 0;
      if (!ReadConsoleW(input, chunk, 4096, &got, nullptr) || got == 0 || chunk[0] == 0x1A || chunk[0] == 0x04)
        break;
      queue->Push(NarrowOf(std::wstring_view(chunk, got), CP_UTF8), false);
    } else {
      char chunk[65536];
      DWORD got = 0;
      if (!ReadFile(input, chunk, sizeof chunk, &got, nullptr) || got == 0) break;
      queue->Push(std::string(chunk, got), false);
    }
  }
  queue->Push(std::string(), true);
}

}  // namespace

Win32Platform::Win32Platform() {
  WSADATA data;
  winsockStarted_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

Win32Platform::~Win32Platform() {
  Disconnect();
  if (winsockStarted_) WSACleanup();
  // The reader thread may still wait for input; the queue it holds outlives
  // this object, and the end of the process ends the thread.
}

void Win32Platform::Disconnect() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
  if (socketEvent_ != WSA_INVALID_EVENT) WSACloseEvent(socketEvent_);
  socketEvent_ = WSA_INVALID_EVENT;
}

ConnectOutcome Win32Platform::Connect(const std::string& host, std::uint16_t port, std::uint32_t timeoutMs) {
  Disconnect();
  if (!winsockStarted_) return {ConnectResult::kFailed, "Winsock did not start"};
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* found = nullptr;
  const int looked =
      GetAddrInfoW(WideOf(host, CP_UTF8).c_str(), std::to_wstring(port).c_str(), &hints, &found);
  if (looked == WSAHOST_NOT_FOUND || looked == WSANO_DATA || looked == WSATRY_AGAIN || looked == WSANO_RECOVERY)
    return {ConnectResult::kHostNotFound, SystemErrorText(looked)};
  if (looked != 0) return {ConnectResult::kFailed, SystemErrorText(looked)};
  ConnectOutcome outcome{ConnectResult::kHostNotFound, "no address"};
  for (const ADDRINFOW* address = found; address; address = address->ai_next) {
    const SOCKET candidate = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (candidate == INVALID_SOCKET) {
      outcome = Classify(WSAGetLastError());
      continue;
    }
    u_long nonBlocking = 1;
    ioctlsocket(candidate, FIONBIO, &nonBlocking);
    outcome = ConnectOne(candidate, *address, timeoutMs);
    if (outcome.result == ConnectResult::kConnected) {
      const BOOL on = TRUE;
      setsockopt(candidate, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      socketEvent_ = WSACreateEvent();
      WSAEventSelect(candidate, socketEvent_, FD_READ | FD_CLOSE);
      socket_ = candidate;
      break;
    }
    closesocket(candidate);
  }
  FreeAddrInfoW(found);
  return outcome;
}

bool Win32Platform::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (socket_ == INVALID_SOCKET) return false;
    const int sent = send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(socket_, &writable);
      timeval limit{kSendTimeoutMs / 1000, 0};
      if (select(0, nullptr, &writable, nullptr, &limit) > 0) continue;
    }
    return false;
  }
  return true;
}

std::shared_ptr<Win32Platform::InputQueue> Win32Platform::Input() {
  if (!input_) {
    input_ = std::make_shared<InputQueue>();
    std::thread(ReadInput, input_).detach();
  }
  return input_;
}

WaitResult Win32Platform::Wait(std::uint32_t timeoutMs, bool watchInput) {
  const std::uint64_t deadline = NowMs() + timeoutMs;
  char chunk[65536];
  for (;;) {
    if (socket_ != INVALID_SOCKET) {
      const int got = recv(socket_, chunk, sizeof chunk, 0);
      if (got > 0) return {WaitResult::kReceived, std::string(chunk, static_cast<std::size_t>(got))};
      if (got == 0) return {WaitResult::kClosed, ""};
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) return {WaitResult::kFailed, SystemErrorText(error)};
    }
    if (watchInput) {
      InputQueue& input = *Input();
      std::lock_guard<std::mutex> lock(input.mutex);
      if (!input.chunks.empty()) {
        WaitResult result{WaitResult::kInput, std::move(input.chunks.front())};
        input.chunks.pop_front();
        if (input.chunks.empty() && !input.ended) ResetEvent(input.ready);
        return result;
      }
      if (input.ended) return {WaitResult::kInputEnd, ""};
    }
    const std::uint64_t now = NowMs();
    if (now >= deadline) return {WaitResult::kTimeout, ""};
    const DWORD left = static_cast<DWORD>(deadline - now);
    HANDLE handles[2];
    DWORD count = 0;
    if (socket_ != INVALID_SOCKET) handles[count++] = socketEvent_;
    if (watchInput) handles[count++] = input_->ready;
    if (count == 0) {
      Sleep(left);
      return {WaitResult::kTimeout, ""};
    }
    const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, left);
    if (socket_ != INVALID_SOCKET) {
      WSANETWORKEVENTS events;
      WSAEnumNetworkEvents(socket_, socketEvent_, &events);  // resets the event
    }
    if (woke == WAIT_FAILED) return {WaitResult::kFailed, SystemErrorText(GetLastError())};
  }
}

std::uint64_t Win32Platform::NowMs() { return GetTickCount64(); }
