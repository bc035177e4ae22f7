// taveno-client: a remote client of Taveno for the command line.
//
//   taveno-client HOST PORT PASSWORD [COMMAND...]
//
// Logs in, sends each COMMAND as one message and prints every message that
// comes back, one line each ("<" for received, ">" for sent). Without
// commands it reads them from standard input, a line each. It ends when the
// module closes the connection or sends "AppClose", or after two seconds of
// silence once everything is sent.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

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

  // The next message, or nothing after timeoutMs of silence or at the end of
  // the connection (then Open() turns false).
  std::optional<std::string> Receive(int timeoutMs) {
    for (;;) {
      if (std::optional<std::string> message = TakeFrame(buffer_)) return message;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
      char chunk[65536];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        close(fd_);
        fd_ = -1;
        return std::nullopt;
      }
      buffer_.Append(std::string_view(chunk, static_cast<std::size_t>(n)));
    }
  }

 private:
  int fd_ = -1;
  NetBuffer buffer_;
};

// Prints what comes back until silence; false when the session is over.
bool PrintReplies(Connection& connection, int timeoutMs) {
  while (std::optional<std::string> message = connection.Receive(timeoutMs)) {
    std::printf("< %s\n", message->c_str());
    if (*message == kAppClose) return false;
    timeoutMs = 200;
  }
  return connection.Open();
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

  std::vector<std::string> commands(argv + 4, argv + argc);
  if (commands.empty())
    for (std::string line; std::getline(std::cin, line);) commands.push_back(line);
  for (const std::string& command : commands) {
    if (!connection.Send(command) || !PrintReplies(connection, 1000)) return 0;
  }
  PrintReplies(connection, 2000);
  return 0;
}
