#include "programs/client/PosixPlatform.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

constexpr int kSendTimeoutMs = 30'000;

ConnectOutcome Classify(int error) {
  switch (error) {
    case 0:
      return {ConnectResult::kConnected, ""};
    case ECONNREFUSED:
      return {ConnectResult::kRefused, std::strerror(error)};
    case ETIMEDOUT:
      return {ConnectResult::kTimedOut, std::strerror(error)};
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EADDRNOTAVAIL:
      return {ConnectResult::kUnreachable, std::strerror(error)};
    default:
      return {ConnectResult::kFailed, std::strerror(error)};
  }
}

// Connects one socket within timeoutMs.
ConnectOutcome ConnectOne(int socket, const addrinfo& address, std::uint32_t timeoutMs) {
  if (connect(socket, address.ai_addr, address.ai_addrlen) == 0) return Classify(0);
  if (errno != EINPROGRESS) return Classify(errno);
  pollfd poller{socket, POLLOUT, 0};
  int ready;
  while ((ready = poll(&poller, 1, static_cast<int>(timeoutMs))) < 0 && errno == EINTR) {
  }
  if (ready == 0) return {ConnectResult::kTimedOut, "no answer"};
  int error = 0;
  socklen_t length = sizeof error;
  if (ready < 0 || getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  return Classify(error);
}

}  // namespace

PosixPlatform::~PosixPlatform() { Disconnect(); }

void PosixPlatform::Disconnect() {
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
}

ConnectOutcome PosixPlatform::Connect(const std::string& host, std::uint16_t port, std::uint32_t timeoutMs) {
  Disconnect();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int looked = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (looked == EAI_SYSTEM) return {ConnectResult::kFailed, std::strerror(errno)};
  if (looked != 0) return {ConnectResult::kHostNotFound, gai_strerror(looked)};
  ConnectOutcome outcome{ConnectResult::kHostNotFound, "no address"};
  for (const addrinfo* address = found; address; address = address->ai_next) {
    const int candidate =
        socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (candidate < 0) {
      outcome = {ConnectResult::kFailed, std::strerror(errno)};
      continue;
    }
    outcome = ConnectOne(candidate, *address, timeoutMs);
    if (outcome.result == ConnectResult::kConnected) {
      const int on = 1;
      setsockopt(candidate, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      socket_ = candidate;
      break;
    }
    close(candidate);
  }
  freeaddrinfo(found);
  return outcome;
}

bool PosixPlatform::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (socket_ < 0) return false;
    const ssize_t sent = send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd poller{socket_, POLLOUT, 0};
      if (poll(&poller, 1, kSendTimeoutMs) > 0) continue;
    }
    return false;
  }
  return true;
}

WaitResult PosixPlatform::Wait(std::uint32_t timeoutMs, bool watchInput) {
  const std::uint64_t deadline = NowMs() + timeoutMs;
  char chunk[65536];
  for (;;) {
    pollfd pollers[2];
    nfds_t count = 0;
    if (socket_ >= 0) pollers[count++] = {socket_, POLLIN, 0};
    if (watchInput) pollers[count++] = {STDIN_FILENO, POLLIN, 0};
    const std::uint64_t now = NowMs();
    if (now >= deadline) return {WaitResult::kTimeout, ""};
    const int ready = poll(pollers, count, static_cast<int>(deadline - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return {WaitResult::kFailed, std::strerror(errno)};
    if (ready == 0) return {WaitResult::kTimeout, ""};
    // The connection first, so the module's texts show without delay.
    if (socket_ >= 0 && pollers[0].revents) {
      const ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
      if (got > 0) return {WaitResult::kReceived, std::string(chunk, static_cast<std::size_t>(got))};
      if (got == 0) return {WaitResult::kClosed, ""};
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return {WaitResult::kFailed, std::strerror(errno)};
    }
    const pollfd& input = pollers[count - 1];
    if (watchInput && input.revents) {
      if (input.revents & POLLNVAL) return {WaitResult::kInputEnd, ""};
      const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
      if (got > 0) return {WaitResult::kInput, std::string(chunk, static_cast<std::size_t>(got))};
      if (got == 0 || (errno != EAGAIN && errno != EINTR)) return {WaitResult::kInputEnd, ""};
    }
  }
}

std::uint64_t PosixPlatform::NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}
