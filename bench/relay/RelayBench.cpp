// relay_bench WIN32_DIR
//
// The relay's round trip, client -> module -> host -> module -> client, timed
// end to end beside the floor that its design cannot go below, in one run.
//
// A Linux client logs in to Taveno.exe, served by a host that echoes every
// command (EchoHost.exe), and times commands one at a time, then many at once.
// WmRoundTrip.exe then times WM_GETTEXT round trips from another process to
// the module's idle AppComm, and the same client times a plain TCP echo served
// by a Wine process (TcpEcho.exe). One command of the relay costs one TCP
// round trip and three cross-process window-message round trips (the module's
// WM_GETTEXT and WM_SETTEXT to the host's mailbox, the host's WM_SETTEXT to
// AppComm), so the floor is p50(tcp echo) + 3 x p50(window message).
//
// The two WM_SETTEXTs cost more than bare round trips: each text box stores
// its text and its owner takes it out and empties the box. WmRoundTrip.exe
// also times that exchange with the echo host alone, so a second figure
// shows the same path with only the module's own part cut out.
//
// WIN32_DIR is the Windows build tree (Taveno.exe, bench/relay/*.exe). Needs
// the world of tools/sh/wine-env.sh (WINEPREFIX, DISPLAY, TAVENO_MODULE_DIR),
// which tools/run-bench sets up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/relay/Stats.h"
#include "link/Framing.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 2000;
constexpr int kWarmUp = 200;
// Pipelined: this many frames sent at once, this many times.
constexpr int kBatchFrames = 250;
constexpr int kBatches = 8;
// The module answers within milliseconds; the host link gives up after a
// second per window message.
constexpr int kReplyTimeoutMs = 3000;
constexpr int kStartTimeoutMs = 30'000;
constexpr int kChildEndMs = 10'000;
constexpr int kFirstPort = 23500;
constexpr int kLastPort = 23999;
constexpr char kPassword[] = "bench";
// The relay's p50 may exceed its floor by this much and no more.
constexpr double kTargetRatio = 1.25;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

// Waits until fd can be read; false after timeoutMs.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0;
}

// A program run under Wine, its standard input and output piped to us. When
// it goes, its input closes; it is killed if it has not ended soon after.
class Child {
 public:
  explicit Child(std::vector<std::string> args) : name_(args.front().substr(args.front().rfind('/') + 1)) {
    args.insert(args.begin(), "wine");
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) Fail("pipe failed");
    input_ = Fd(in[1]);
    output_ = Fd(out[0]);
    Fd childIn(in[0]), childOut(out[1]);
    pid_ = fork();
    if (pid_ < 0) Fail("fork failed");
    if (pid_ == 0) {
      dup2(childIn.Get(), 0);
      dup2(childOut.Get(), 1);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Child() {
    input_.Reset();
    if (!Wait(kChildEndMs)) {
      std::fprintf(stderr, "relay_bench: %s did not end; killing it\n", name_.c_str());
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of its output without the line end; nothing at the end of
  // its output or after timeoutMs.
  std::optional<std::string> ReadLine(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !WaitReadable(output_.Get(), static_cast<int>(left))) return std::nullopt;
      char chunk[4096];
      const ssize_t n = read(output_.Get(), chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    if (write(input_.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      Fail("could not write to " + name_);
  }

  // Its exit code (128 + signal when killed); nothing when it runs on after
  // timeoutMs.
  std::optional<int> Wait(int timeoutMs) {
    if (status_) return status_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      usleep(10'000);
    } while (Clock::now() < deadline);
    return std::nullopt;
  }

 private:
  std::string name_;
  pid_t pid_ = -1;
  Fd input_, output_;
  std::string pending_;
  std::optional<int> status_;
};

// The client's end of a TCP connection to a Wine process on this machine.
class Connection {
 public:
  // Retries until the server listens or timeoutMs has passed.
  Connection(int port, int timeoutMs) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      fd_ = Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (connect(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
      if (Clock::now() >= deadline) Fail("nothing listens on port " + std::to_string(port));
      usleep(20'000);
    }
    const int on = 1;
    setsockopt(fd_.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) Fail("the connection broke while sending");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // The next frame's payload; nothing after timeoutMs of silence or at the
  // end of the stream (then Ended() is true).
  std::optional<std::string> Receive(int timeoutMs) {
    for (;;) {
      if (std::optional<std::string> payload = TakeFrame(buffer_)) return payload;
      if (ended_ || !WaitReadable(fd_.Get(), timeoutMs)) return std::nullopt;
      char chunk[65536];
      const ssize_t n = recv(fd_.Get(), chunk, sizeof chunk, 0);
      if (n <= 0) {
        ended_ = true;
        return std::nullopt;
      }
      buffer_.Append(std::string_view(chunk, static_cast<std::size_t>(n)));
    }
  }

  bool Ended() const { return ended_; }

 private:
  Fd fd_;
  NetBuffer buffer_;
  bool ended_ = false;
};

std::string Command(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "bench %06d", i);
  return text;
}

std::string Frame(std::string_view text) { return FrameText(text).value(); }

// kRounds commands, one at a time, each timed from its send until its echo has
// come back whole.
Summary TimeRoundTrips(Connection& connection, const char* what) {
  std::vector<double> samples;
  samples.reserve(kRounds);
  for (int i = -kWarmUp; i < kRounds; ++i) {
    const std::string command = Command(i + kWarmUp);
    const std::string frame = Frame(command);
    const auto start = Clock::now();
    connection.Send(frame);
    const std::optional<std::string> reply = connection.Receive(kReplyTimeoutMs);
    const auto end = Clock::now();
    if (!reply) Fail(std::string(what) + ": no echo of \"" + command + "\"");
    if (*reply != command) Fail(std::string(what) + ": \"" + *reply + "\" came back for \"" + command + "\"");
    if (i >= 0) samples.push_back(Microseconds(end - start));
  }
  return Summarize(samples);
}

struct Throughput {
  double perSecond = 0;
  int lost = 0;
};

// kBatches times kBatchFrames commands sent in one go; echoes counted until
// all are back or the link falls silent. The relay keeps no queue, so a
// command the host's mailbox did not take is lost, not late: the echoes that
// come back keep the order of their commands.
Throughput TimePipelined(Connection& connection, const char* what) {
  Clock::duration busy{};
  int received = 0, lost = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    std::vector<std::string> commands;
    std::string frames;
    for (int i = 0; i < kBatchFrames; ++i) {
      commands.push_back(Command(batch * kBatchFrames + i));
      frames += Frame(commands.back());
    }
    const auto start = Clock::now();
    auto last = start;
    connection.Send(frames);
    int got = 0;
    for (auto next = commands.begin(); got < kBatchFrames; ++got) {
      const std::optional<std::string> reply = connection.Receive(kReplyTimeoutMs);
      if (!reply) break;
      last = Clock::now();
      next = std::find(next, commands.end(), *reply);
      if (next == commands.end()) Fail(std::string(what) + ": \"" + *reply + "\" came back out of order");
      ++next;
    }
    if (connection.Ended()) Fail(std::string(what) + ": the connection ended during a batch");
    busy += last - start;
    received += got;
    lost += kBatchFrames - got;
  }
  return {received / std::chrono::duration<double>(busy).count(), lost};
}

// Two free ports of our range: nothing listens on them (a port in TIME_WAIT
// is fine; Wine binds it again at once).
std::pair<int, int> FreePorts() {
  std::vector<int> found;
  for (int port = kFirstPort; port <= kLastPort && found.size() < 2; ++port) {
    Fd probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    setsockopt(probe.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
      found.push_back(port);
  }
  if (found.size() < 2) Fail("no two free ports between 23500 and 23999");
  return {found[0], found[1]};
}

// Wine's drive Z: is the Linux root.
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) Fail(std::string(name) + " is not set; run tools/run-bench");
  return value;
}

void WriteSettings(const std::string& moduleDir, int port) {
  std::ofstream ini(moduleDir + "/Taveno.ini", std::ios::binary | std::ios::trunc);
  ini << "[Settings]\r\nPort=" << port << "\r\nPassword=" << kPassword << "\r\nDebugMode=0\r\n";
  if (!ini.flush()) Fail("could not write " + moduleDir + "/Taveno.ini");
}

Summary ParseSummary(const std::string& line) {
  Summary s;
  unsigned n = 0;
  if (std::sscanf(line.c_str(), "n=%u p50_us=%lf p99_us=%lf mean_us=%lf", &n, &s.p50, &s.p99, &s.mean) != 4)
    Fail("unexpected output: " + line);
  s.n = n;
  return s;
}

struct RelayFigures {
  Summary roundTrip;
  Throughput pipelined;
  Summary windowMessage;
  Summary exchange;
};

// WmRoundTrip.exe's figures for these arguments.
Summary TimeWindowMessages(const std::string& win32Dir, std::vector<std::string> args) {
  args.insert(args.begin(), win32Dir + "/bench/relay/WmRoundTrip.exe");
  Child wm(std::move(args));
  const std::optional<std::string> line = wm.ReadLine(kStartTimeoutMs);
  if (!line || wm.Wait(kChildEndMs) != 0) Fail("WmRoundTrip failed (" + line.value_or("no output") + ")");
  return ParseSummary(*line);
}

// Taveno under the echo host: the relay's figures, then the window-message
// floor against its idle AppComm and the mailbox exchange with the echo host
// alone, then a clean end through "AppClose".
RelayFigures MeasureRelay(const std::string& win32Dir, const std::string& moduleDir, int port) {
  WriteSettings(moduleDir, port);
  Child host({win32Dir + "/bench/relay/EchoHost.exe", WindowsPath(win32Dir + "/Taveno.exe")});
  const std::optional<std::string> registered = host.ReadLine(kStartTimeoutMs);
  if (!registered || registered->rfind("registered ", 0) != 0)
    Fail("Taveno did not register with the echo host (" + registered.value_or("no output") +
         "); is another Taveno running in this prefix?");
  int appComm = 0, mailbox = 0;
  if (std::sscanf(registered->c_str(), "registered %d %d", &appComm, &mailbox) != 2)
    Fail("unexpected word from the echo host: " + *registered);

  RelayFigures figures;
  {
    Connection client(port, kStartTimeoutMs);
    client.Send(Frame(std::string("Password=") + kPassword));
    const std::optional<std::string> answer = client.Receive(kReplyTimeoutMs);
    if (answer != "PasswordOK") Fail("login answered \"" + answer.value_or("nothing") + "\"");

    figures.roundTrip = TimeRoundTrips(client, "relay");
    figures.pipelined = TimePipelined(client, "relay");

    const std::string rounds = std::to_string(kRounds);
    figures.windowMessage = TimeWindowMessages(win32Dir, {"query", std::to_string(appComm), rounds});
    figures.exchange = TimeWindowMessages(win32Dir, {"exchange", std::to_string(mailbox), rounds});

    host.WriteLine("quit");
    const std::optional<std::string> last = client.Receive(kReplyTimeoutMs);
    if (last != "AppClose") Fail("the client got \"" + last.value_or("nothing") + "\" instead of AppClose");
    if (client.Receive(kReplyTimeoutMs) || !client.Ended())
      Fail("Taveno kept the connection open after AppClose");
  }
  const std::optional<std::string> ended = host.ReadLine(kChildEndMs);
  if (ended != "ended 0" || host.Wait(kChildEndMs) != 0)
    Fail("Taveno did not end cleanly (" + ended.value_or("no word from the echo host") + ")");
  return figures;
}

struct EchoFigures {
  Summary roundTrip;
  Throughput pipelined;
};

EchoFigures MeasureTcpEcho(const std::string& win32Dir, int port) {
  Child echo({win32Dir + "/bench/relay/TcpEcho.exe", std::to_string(port)});
  if (echo.ReadLine(kStartTimeoutMs) != "listening") Fail("TcpEcho did not start");
  EchoFigures figures;
  {
    Connection client(port, kStartTimeoutMs);
    figures.roundTrip = TimeRoundTrips(client, "tcp echo");
    figures.pipelined = TimePipelined(client, "tcp echo");
  }
  if (echo.Wait(kChildEndMs) != 0) Fail("TcpEcho did not end cleanly");
  return figures;
}

void PrintRow(const char* name, const Summary& s) {
  std::printf("  %-34s %9.1f %9.1f %9.1f %9.0f\n", name, s.p50, s.p99, s.mean, 1e6 / s.mean);
}

void Report(const RelayFigures& relay, const EchoFigures& echo) {
  const double floorP50 = echo.roundTrip.p50 + 3 * relay.windowMessage.p50;
  const double floorMean = echo.roundTrip.mean + 3 * relay.windowMessage.mean;
  const double ratio = relay.roundTrip.p50 / floorP50;
  // The same path with the module cut out: its WM_GETTEXT, then the two
  // WM_SETTEXTs with the work of both text boxes.
  const double boxesP50 = echo.roundTrip.p50 + relay.windowMessage.p50 + relay.exchange.p50;
  std::printf("relay round trip: client -> Taveno -> echo host -> Taveno -> client\n");
  std::printf("%d commands of %zu bytes each, one at a time, after %d warm-up\n", kRounds, Command(0).size(),
              kWarmUp);
  std::printf("  %-34s %9s %9s %9s %9s\n", "", "p50 us", "p99 us", "mean us", "msgs/s");
  PrintRow("relay", relay.roundTrip);
  PrintRow("tcp echo (Wine, WSAAsyncSelect)", echo.roundTrip);
  PrintRow("window message (WM_GETTEXT)", relay.windowMessage);
  PrintRow("mailbox exchange (2 x WM_SETTEXT)", relay.exchange);
  std::printf("  %-34s %9.1f %9s %9.1f %9.0f\n", "floor: tcp echo + 3 x window msg", floorP50, "-", floorMean,
              1e6 / floorMean);
  std::printf("relay / floor at p50: %.2f (target %.2f: %s)\n", ratio, kTargetRatio,
              ratio <= kTargetRatio ? "met" : "MISSED");
  std::printf("without the module, tcp echo + window msg + mailbox exchange: %.1f us at p50;\n"
              "relay / that: %.2f\n",
              boxesP50, relay.roundTrip.p50 / boxesP50);
  std::printf("pipelined, %d x %d commands sent at once:\n", kBatches, kBatchFrames);
  std::printf("  %-34s %9.0f msgs/s, %d lost\n", "relay", relay.pipelined.perSecond, relay.pipelined.lost);
  std::printf("  %-34s %9.0f msgs/s, %d lost\n", "tcp echo", echo.pipelined.perSecond, echo.pipelined.lost);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: relay_bench WIN32_DIR\n");
    return 2;
  }
  try {
    char resolved[PATH_MAX];
    if (!realpath(argv[1], resolved)) Fail(std::string("no folder ") + argv[1]);
    const std::string win32Dir = resolved;
    Environment("WINEPREFIX");
    Environment("DISPLAY");
    const std::string moduleDir = Environment("TAVENO_MODULE_DIR");
    const auto [relayPort, echoPort] = FreePorts();
    const RelayFigures relay = MeasureRelay(win32Dir, moduleDir, relayPort);
    const EchoFigures echo = MeasureTcpEcho(win32Dir, echoPort);
    Report(relay, echo);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "relay_bench: %s\n", e.what());
    return 1;
  }
}
