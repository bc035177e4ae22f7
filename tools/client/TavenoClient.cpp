// taveno-client: a remote client of Taveno for the command line.
//
//   taveno-client HOST PORT PASSWORD [COMMAND...]
//
// Logs in, sends each COMMAND as one message and prints every message that
// comes back, one line each ("<" for received, ">" for sent). Without
// commands it sends each line of standard input as it comes and prints what
// arrives meanwhile. It ends when the module closes the connection or sends
// "AppClose", or after two seconds of silence once everything is sent.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "link/Framing.h"
#include "link/Protocol.h"

namespace {

class Connection {
 public:
  Connection(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return;
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd_, found->ai_addr, found->ai_addrlen) != 0) {
      close(fd_);
      fd_ = -1;
    }
    freeaddrinfo(found);
    const int on = 1;
    if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Open() const { return fd_ >= 0; }

  bool Send(const std::string& text) {
    const std::optional<std::string> frame = FrameText(text);
    if (!frame) return false;
    std::printf("> %s\n", text.c_str());
    for (std::size_t sent = 0; sent < frame->size();) {
      const ssize_t n = send(fd_, frame->data() + sent, frame->size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  int Fd() const { return fd_; }

  // The next message already received in full, if any.
  std::optional<std::string> Next() { return TakeFrame(buffer_); }

  // Reads what has arrived; false at the end of the connection.
  bool Read() {
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    buffer_.Append(std::string_view(chunk, static_cast<std::size_t>(n)));
    return true;
  }

  // The next message, or nothing after timeoutMs of silence or at the end of
  // the connection (then Open() turns false).
  std::optional<std::string> Receive(int timeoutMs) {
    for (;;) {
      if (std::optional<std::string> message = Next()) return message;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0 || !Read()) return std::nullopt;
    }
  }

 private:
  int fd_ = -1;
  NetBuffer buffer_;
};

// Prints one message; false when it ends the session.
bool Print(const std::string& message) {
  std::printf("< %s\n", message.c_str());
  return message != kAppClose;
}

// Prints what comes back until silence; false when the session is over.
bool PrintReplies(Connection& connection, int timeoutMs) {
  while (std::optional<std::string> message = connection.Receive(timeoutMs)) {
    if (!Print(*message)) return false;
    timeoutMs = 200;
  }
  return connection.Open();
}

// Sends the lines of standard input as they come, printing what arrives
// meanwhile; false when the session is over.
bool FollowStandardInput(Connection& connection) {
  std::string pending;
  for (;;) {
    pollfd p[2] = {{connection.Fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) return false;
    if (p[0].revents) {
      if (!connection.Read()) return false;
      while (std::optional<std::string> message = connection.Next())
        if (!Print(*message)) return false;
    }
    if (p[1].revents) {
      char chunk[4096];
      const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
      if (n <= 0) return true;
      pending.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
        if (!connection.Send(pending.substr(0, end))) return false;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s HOST PORT PASSWORD [COMMAND...]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Connection connection(argv[1], argv[2]);
  if (!connection.Open()) {
    std::fprintf(stderr, "cannot connect to %s:%s\n", argv[1], argv[2]);
    return 1;
  }
  connection.Send(std::string(kLoginPrefix) + argv[3]);
  const std::optional<std::string> answer = connection.Receive(5000);
  std::printf("< %s\n", answer.value_or("(no answer)").c_str());
  if (answer != std::string(kPasswordOK)) return 1;

  if (argc == 4) {
    if (!FollowStandardInput(connection)) return 0;
  } else {
    for (int i = 4; i < argc; ++i)
      if (!connection.Send(argv[i]) || !PrintReplies(connection, 1000)) return 0;
  }
  PrintReplies(connection, 2000);
  return 0;
}
