// relay_bench WIN32_DIR
//
// The relay's costs, each beside the floor that its design cannot go below,
// measured in one run:
//
// Round trip, client -> module -> host -> module -> client. A Linux client
// logs in to Taveno.exe, served by a host that echoes every command
// (EchoHost.exe), and times commands one at a time, then many at once, then
// texts of growing size. WmRoundTrip.exe times WM_GETTEXT round trips from
// another process to the host's idle mailbox and the host's mailbox exchange
// alone, and the same client times a plain TCP echo served by a Wine process
// (TcpEcho.exe). One command of the relay costs one TCP round trip and three
// cross-process window-message round trips (the module's WM_GETTEXT and
// WM_SETTEXT to the host's mailbox, the host's WM_SETTEXT to AppComm), so one
// floor is p50(tcp echo) + 3 x p50(window message). The two WM_SETTEXTs cost
// more than bare round trips, since the host's mailbox is a text box that
// stores its text and is emptied by its owner; the mailbox exchange times
// them with a receiver that only keeps its text, so the second floor, tcp
// echo + window message + exchange, is the same path with the module cut out.
// At each text size the module's share is the relay's p50 less that path's.
//
// Start-up: the time from making the process until "Register" arrives and
// the resident memory before any login, against BareModule.exe, which only
// makes a window and sends one WM_SETTEXT; the two alternate, run by run.
//
// Memory over many connections: resident memory at start, after the first
// and after many connect-login-command-disconnect cycles.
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

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/relay/MixedText.h"
#include "bench/relay/Stats.h"
#include "link/Framing.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each figure and its floors are timed in turns of a block each, so that a
// load on the machine that comes and goes falls on all of them alike.
constexpr int kRounds = 4000;
constexpr int kWarmUp = 200;
constexpr int kTurns = 20;
// The size curve: texts of these sizes, each timed this many times in
// kSizeTurns turns, after a fifth as many warm-up rounds. The host's edit box
// makes the large sizes vary most: the module's share, a difference of two
// medians, needs about a hundred rounds there to settle.
struct SizeCase {
  std::size_t bytes;
  int rounds;
};
constexpr SizeCase kSizes[] = {{1, 500}, {100, 500}, {400, 400}, {1000, 300}, {10'000, 200}, {65'535, 100}};
constexpr int kSizeTurns = 10;
// Start-up: this many runs of each program, alternating; memory is read this
// long after "Register", when the program waits for its first message.
constexpr int kStartRuns = 20;
constexpr int kSettleMs = 300;
// Memory over many connections.
constexpr int kCycles = 2000;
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
// The relay's p50 may exceed its floors by this much and no more.
constexpr double kTargetOverCutOut = 1.10;
constexpr double kTargetOverMessages = 1.25;
// The module's share at a size may grow by this much more than the text
// before it counts as growing faster (the shares are differences of medians
// and carry their noise).
constexpr double kGrowthSlack = 1.25;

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
      usleep(5'000);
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

  // Ends our side and waits for the other side to close its end.
  void Finish(int timeoutMs) {
    shutdown(fd_.Get(), SHUT_WR);
    while (Receive(timeoutMs)) {
    }
    if (!ended_) Fail("the server kept the connection open");
  }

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

// A mixed text of the given size that tells round i from the others where it
// is long enough to.
std::string SizedText(std::size_t size, int i) {
  std::string text = MixedText(size);
  const std::string command = Command(i);
  if (size >= command.size()) text.replace(0, command.size(), command);
  return text;
}

std::string Frame(std::string_view text) { return FrameText(text).value(); }

std::string Shown(const std::string& text) { return text.size() <= 40 ? text : text.substr(0, 40) + "..."; }

using Samples = std::vector<double>;

// rounds texts from makeText(first), makeText(first + 1), ..., one at a
// time, each timed from its send until its echo has come back whole.
template <typename MakeText>
Samples TimeRoundTrips(Connection& connection, const char* what, int first, int rounds, MakeText makeText) {
  Samples samples;
  samples.reserve(static_cast<std::size_t>(rounds));
  for (int i = first; i < first + rounds; ++i) {
    const std::string text = makeText(i);
    const std::string frame = Frame(text);
    const auto start = Clock::now();
    connection.Send(frame);
    const std::optional<std::string> reply = connection.Receive(kReplyTimeoutMs);
    const auto end = Clock::now();
    if (!reply) Fail(std::string(what) + ": no echo of \"" + Shown(text) + "\"");
    if (*reply != text) Fail(std::string(what) + ": \"" + Shown(*reply) + "\" came back for \"" + Shown(text) + "\"");
    samples.push_back(Microseconds(end - start));
  }
  return samples;
}

// A series of timings taken a block of rounds at a time.
using Series = std::function<Samples(int rounds)>;

// Each series warmUp rounds that are not counted, then rounds in turns of
// rounds / turns.
std::vector<Summary> InTurns(const std::vector<Series>& series, int rounds, int warmUp, int turns) {
  for (const Series& one : series) one(warmUp);
  std::vector<Samples> samples(series.size());
  for (int turn = 0; turn < turns; ++turn) {
    const int block = rounds / turns + (turn < rounds % turns ? 1 : 0);
    for (std::size_t i = 0; i < series.size(); ++i) {
      const Samples got = series[i](block);
      samples[i].insert(samples[i].end(), got.begin(), got.end());
    }
  }
  std::vector<Summary> summaries;
  for (Samples& one : samples) summaries.push_back(Summarize(std::move(one)));
  return summaries;
}

// Round trips over a connection with texts from makeText, numbered on from
// one block to the next.
template <typename MakeText>
Series EchoSeries(Connection& connection, const char* what, MakeText makeText) {
  return [&connection, what, makeText, next = 0](int rounds) mutable {
    Samples samples = TimeRoundTrips(connection, what, next, rounds, makeText);
    next += rounds;
    return samples;
  };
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

// WmRoundTrip.exe's timings for one request ("query", "exchange SIZE").
Series WindowMessageSeries(Child& wm, std::string request) {
  return [&wm, request](int rounds) {
    const std::size_t space = request.find(' ');
    wm.WriteLine(request.substr(0, space) + " " + std::to_string(rounds) +
                 (space == std::string::npos ? "" : request.substr(space)));
    const std::optional<std::string> line = wm.ReadLine(kStartTimeoutMs);
    if (!line || line->rfind("us", 0) != 0)
      Fail("WmRoundTrip " + request + ": " + line.value_or("no answer"));
    Samples samples;
    std::istringstream values(line->substr(2));
    for (double us; values >> us;) samples.push_back(us);
    if (samples.size() != static_cast<std::size_t>(rounds)) Fail("WmRoundTrip " + request + ": timings missing");
    return samples;
  };
}

// Resident memory of a process, in KiB: all of it, and the parts that are
// anonymous (heaps, stacks) and backed by files (the program and its
// libraries).
struct Memory {
  double rss = 0, anon = 0, file = 0;
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Linux process of a Windows program of this prefix: Wine names the
// process after the program's file (cut to 15 characters, as Linux does),
// and other prefixes on this machine may run the same program.
pid_t FindWineProcess(const std::string& exeName) {
  const std::string comm = exeName.substr(0, 15) + "\n";
  const std::string prefix = "WINEPREFIX=" + Environment("WINEPREFIX");
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  do {
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) Fail("cannot read /proc");
    while (const dirent* entry = readdir(proc.get())) {
      const std::string name = entry->d_name;
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (ReadWhole("/proc/" + name + "/comm") != comm) continue;
      // Its environment: one "NAME=value" after another, each ended by a zero.
      const std::string environment = '\0' + ReadWhole("/proc/" + name + "/environ");
      if (environment.find('\0' + prefix + '\0') != std::string::npos) return static_cast<pid_t>(std::stol(name));
    }
    usleep(10'000);
  } while (Clock::now() < deadline);
  Fail("no process " + exeName + " of this prefix");
}

Memory ReadMemory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Memory memory;
  std::string line;
  while (std::getline(status, line)) {
    double kib = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %lf", &kib) == 1) memory.rss = kib;
    if (std::sscanf(line.c_str(), "RssAnon: %lf", &kib) == 1) memory.anon = kib;
    if (std::sscanf(line.c_str(), "RssFile: %lf", &kib) == 1) memory.file = kib;
  }
  if (memory.rss == 0) Fail("no memory figures for process " + std::to_string(pid));
  return memory;
}

struct Registration {
  int appComm = 0, mailbox = 0;
  double startUs = 0;
};

// The echo host's word that its module has sent "Register".
Registration AwaitRegister(Child& host) {
  const std::optional<std::string> registered = host.ReadLine(kStartTimeoutMs);
  if (!registered || registered->rfind("registered ", 0) != 0)
    Fail("the module did not register with the echo host (" + registered.value_or("no output") +
         "); is another Taveno running in this prefix?");
  Registration r;
  if (std::sscanf(registered->c_str(), "registered %d %d %lf", &r.appComm, &r.mailbox, &r.startUs) != 3)
    Fail("unexpected word from the echo host: " + *registered);
  return r;
}

// Tells the echo host to end its module, and checks that it did.
void EndHost(Child& host) {
  host.WriteLine("quit");
  const std::optional<std::string> ended = host.ReadLine(kChildEndMs);
  if (ended != "ended 0" || host.Wait(kChildEndMs) != 0)
    Fail("the module did not end cleanly (" + ended.value_or("no word from the echo host") + ")");
}

void LogIn(Connection& client) {
  client.Send(Frame(std::string("Password=") + kPassword));
  const std::optional<std::string> answer = client.Receive(kReplyTimeoutMs);
  if (answer != "PasswordOK") Fail("login answered \"" + answer.value_or("nothing") + "\"");
}

struct SizeFigures {
  Summary relay, echo, exchange;
};

struct RoundTripFigures {
  Summary relay, echo, windowMessage, exchange;
  Throughput relayPipelined, echoPipelined;
  std::vector<SizeFigures> sizes;
};

// Taveno under the echo host and a plain TCP echo, both served at once, and
// WmRoundTrip.exe at the host's mailbox: the relay's figures in turns with
// their floors, then a clean end through "AppClose".
RoundTripFigures MeasureRoundTrips(const std::string& win32Dir, int relayPort, int echoPort) {
  Child host({win32Dir + "/bench/relay/EchoHost.exe", WindowsPath(win32Dir + "/Taveno.exe")});
  const Registration registration = AwaitRegister(host);
  Child echo({win32Dir + "/bench/relay/TcpEcho.exe", std::to_string(echoPort)});
  if (echo.ReadLine(kStartTimeoutMs) != "listening") Fail("TcpEcho did not start");

  RoundTripFigures figures;
  {
    Connection relay(relayPort, kStartTimeoutMs);
    LogIn(relay);
    Connection tcp(echoPort, kStartTimeoutMs);
    Child wm({win32Dir + "/bench/relay/WmRoundTrip.exe", std::to_string(registration.mailbox)});

    const std::vector<Summary> commands =
        InTurns({EchoSeries(relay, "relay", Command), EchoSeries(tcp, "tcp echo", Command),
                 WindowMessageSeries(wm, "query"),
                 WindowMessageSeries(wm, "exchange " + std::to_string(Command(0).size()))},
                kRounds, kWarmUp, kTurns);
    figures.relay = commands[0];
    figures.echo = commands[1];
    figures.windowMessage = commands[2];
    figures.exchange = commands[3];
    figures.relayPipelined = TimePipelined(relay, "relay");
    figures.echoPipelined = TimePipelined(tcp, "tcp echo");

    for (const SizeCase& size : kSizes) {
      const auto text = [bytes = size.bytes](int i) { return SizedText(bytes, i); };
      const std::vector<Summary> sized =
          InTurns({EchoSeries(relay, "relay", text), EchoSeries(tcp, "tcp echo", text),
                   WindowMessageSeries(wm, "exchange " + std::to_string(size.bytes))},
                  size.rounds, size.rounds / 5, kSizeTurns);
      figures.sizes.push_back({sized[0], sized[1], sized[2]});
    }

    host.WriteLine("quit");
    const std::optional<std::string> last = relay.Receive(kReplyTimeoutMs);
    if (last != "AppClose") Fail("the client got \"" + last.value_or("nothing") + "\" instead of AppClose");
    if (relay.Receive(kReplyTimeoutMs) || !relay.Ended()) Fail("Taveno kept the connection open after AppClose");
  }
  const std::optional<std::string> ended = host.ReadLine(kChildEndMs);
  if (ended != "ended 0" || host.Wait(kChildEndMs) != 0)
    Fail("Taveno did not end cleanly (" + ended.value_or("no word from the echo host") + ")");
  if (echo.Wait(kChildEndMs) != 0) Fail("TcpEcho did not end cleanly");
  return figures;
}

struct StartFigures {
  std::vector<double> startUs;
  std::vector<Memory> memory;
};

// One start of a module under the echo host: the time to "Register" and the
// memory once it waits for its first message.
void MeasureOneStart(const std::string& win32Dir, const std::string& exeName, bool bare, StartFigures& figures) {
  std::vector<std::string> args{win32Dir + "/bench/relay/EchoHost.exe"};
  if (bare) args.push_back("--bare");
  args.push_back(WindowsPath(win32Dir + (bare ? "/bench/relay/" : "/") + exeName));
  Child host(std::move(args));
  const Registration registration = AwaitRegister(host);
  const pid_t pid = FindWineProcess(exeName);
  usleep(kSettleMs * 1000);
  figures.startUs.push_back(registration.startUs);
  figures.memory.push_back(ReadMemory(pid));
  EndHost(host);
}

std::pair<StartFigures, StartFigures> MeasureStarts(const std::string& win32Dir) {
  StartFigures taveno, bare;
  for (int run = 0; run < kStartRuns; ++run) {
    MeasureOneStart(win32Dir, "Taveno.exe", false, taveno);
    MeasureOneStart(win32Dir, "BareModule.exe", true, bare);
  }
  return {taveno, bare};
}

struct CycleFigures {
  Memory atStart, afterFirst, halfway, atEnd;
};

// Connect, log in, one command and its echo, disconnect, kCycles times, with
// the module's memory read before the first and after some of them.
CycleFigures MeasureCycles(const std::string& win32Dir, int port) {
  Child host({win32Dir + "/bench/relay/EchoHost.exe", WindowsPath(win32Dir + "/Taveno.exe")});
  AwaitRegister(host);
  const pid_t pid = FindWineProcess("Taveno.exe");
  usleep(kSettleMs * 1000);
  CycleFigures figures;
  figures.atStart = ReadMemory(pid);
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    Connection client(port, kStartTimeoutMs);
    LogIn(client);
    const std::string command = Command(cycle);
    client.Send(Frame(command));
    const std::optional<std::string> reply = client.Receive(kReplyTimeoutMs);
    if (reply != command) Fail("cycle " + std::to_string(cycle) + ": no echo of \"" + command + "\"");
    client.Finish(kReplyTimeoutMs);
    if (cycle == 1 || cycle == kCycles / 2 || cycle == kCycles) {
      usleep(kSettleMs * 1000);
      (cycle == 1 ? figures.afterFirst : cycle == kCycles ? figures.atEnd : figures.halfway) = ReadMemory(pid);
    }
  }
  EndHost(host);
  return figures;
}

double Median(std::vector<double> values) { return Summarize(std::move(values)).p50; }

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

void PrintRow(const char* name, const Summary& s) {
  std::printf("  %-38s %9.1f %9.1f %9.1f %9.0f\n", name, s.p50, s.p99, s.mean, 1e6 / s.mean);
}

void ReportRoundTrip(const RoundTripFigures& f) {
  const double messagesP50 = f.echo.p50 + 3 * f.windowMessage.p50;
  const double messagesMean = f.echo.mean + 3 * f.windowMessage.mean;
  const double cutOutP50 = f.echo.p50 + f.windowMessage.p50 + f.exchange.p50;
  const double cutOutMean = f.echo.mean + f.windowMessage.mean + f.exchange.mean;
  const double overMessages = f.relay.p50 / messagesP50;
  const double overCutOut = f.relay.p50 / cutOutP50;
  std::printf("== relay round trip: client -> Taveno -> echo host -> Taveno -> client\n");
  std::printf("%d commands of %zu bytes each, one at a time, after %d warm-up, in %d turns with the floors\n",
              kRounds, Command(0).size(), kWarmUp, kTurns);
  std::printf("  %-38s %9s %9s %9s %9s\n", "", "p50 us", "p99 us", "mean us", "msgs/s");
  PrintRow("relay", f.relay);
  PrintRow("tcp echo (Wine, WSAAsyncSelect)", f.echo);
  PrintRow("window message (WM_GETTEXT)", f.windowMessage);
  PrintRow("mailbox exchange (2 x WM_SETTEXT)", f.exchange);
  std::printf("  %-38s %9.1f %9s %9.1f %9.0f\n", "floor: module cut out", cutOutP50, "-", cutOutMean,
              1e6 / cutOutMean);
  std::printf("  %-38s %9.1f %9s %9.1f %9.0f\n", "floor: tcp echo + 3 x window message", messagesP50, "-",
              messagesMean, 1e6 / messagesMean);
  std::printf("relay / module cut out at p50:                %.2f (target %.2f: %s)\n", overCutOut,
              kTargetOverCutOut, Verdict(overCutOut <= kTargetOverCutOut));
  std::printf("relay / tcp echo + 3 x window message at p50: %.2f (target %.2f: %s)\n", overMessages,
              kTargetOverMessages, Verdict(overMessages <= kTargetOverMessages));
  std::printf("(module cut out: tcp echo + window message + mailbox exchange)\n");
  // However many commands wait, each holds the host's mailbox for its window
  // messages, one after the other: the mailbox's part of the cut-out path.
  const double mailboxPerSecond = 1e6 / (f.windowMessage.p50 + f.exchange.p50);
  std::printf("pipelined, %d x %d commands sent at once:\n", kBatches, kBatchFrames);
  std::printf("  %-38s %9.0f msgs/s, %d lost\n", "relay", f.relayPipelined.perSecond, f.relayPipelined.lost);
  std::printf("  %-38s %9.0f msgs/s, %d lost\n", "tcp echo", f.echoPipelined.perSecond, f.echoPipelined.lost);
  std::printf("  %-38s %9.0f msgs/s\n", "floor: window message + exchange", mailboxPerSecond);
  std::printf("relay / that floor: %.2f\n", f.relayPipelined.perSecond / mailboxPerSecond);
}

// The module's share at each size is the relay's p50 less the cut-out path's
// at the same size. It grows faster than the text when, from one size to the
// next, it grows by more than the text does (with some slack); a share below
// a twentieth of its path counts as that much, since it is within the noise
// of the two medians it is the difference of.
void ReportSizes(const RoundTripFigures& f) {
  std::printf("== round trip against text size, mixed text (words, digits, punctuation, bytes above 127),\n"
              "   relay, tcp echo and exchange in %d turns at each size\n",
              kSizeTurns);
  std::printf("  %7s %6s %10s %10s %10s %10s %10s %7s %10s\n", "bytes", "rounds", "relay p50", "relay p99",
              "tcp echo", "exchange", "cut out", "ratio", "module");
  std::vector<double> shares, noise;
  for (std::size_t i = 0; i < std::size(kSizes); ++i) {
    const SizeFigures& size = f.sizes[i];
    const double cutOut = size.echo.p50 + f.windowMessage.p50 + size.exchange.p50;
    shares.push_back(size.relay.p50 - cutOut);
    noise.push_back(cutOut / 20);
    std::printf("  %7zu %6d %10.1f %10.1f %10.1f %10.1f %10.1f %7.2f %10.1f\n", kSizes[i].bytes, kSizes[i].rounds,
                size.relay.p50, size.relay.p99, size.echo.p50, size.exchange.p50, cutOut, size.relay.p50 / cutOut,
                shares.back());
  }
  std::printf("(us at p50 unless p99; cut out: tcp echo + window message + exchange; module: relay - cut out)\n");
  std::string faster;
  for (std::size_t i = 1; i < std::size(kSizes); ++i) {
    const double before = std::max(shares[i - 1], noise[i - 1]);
    const double textGrowth = static_cast<double>(kSizes[i].bytes) / static_cast<double>(kSizes[i - 1].bytes);
    if (shares[i] > noise[i] && shares[i] > kGrowthSlack * textGrowth * before)
      faster += (faster.empty() ? "" : ", ") + std::to_string(kSizes[i - 1].bytes) + " -> " +
                std::to_string(kSizes[i].bytes) + " bytes";
  }
  std::printf("the module's share grows no faster than the text: %s\n",
              faster.empty() ? "yes" : ("NO, faster from " + faster).c_str());
}

void PrintMemoryRow(const char* name, const Memory& m) {
  std::printf("  %-38s %9.1f %9.1f %9.1f\n", name, m.rss / 1024, m.anon / 1024, m.file / 1024);
}

Memory MedianMemory(const std::vector<Memory>& memory) {
  std::vector<double> rss, anon, file;
  for (const Memory& m : memory) {
    rss.push_back(m.rss);
    anon.push_back(m.anon);
    file.push_back(m.file);
  }
  return {Median(rss), Median(anon), Median(file)};
}

void ReportStarts(const StartFigures& taveno, const StartFigures& bare) {
  const Summary tavenoStart = Summarize(taveno.startUs), bareStart = Summarize(bare.startUs);
  std::printf("== start-up to \"Register\", %d runs each, alternating\n", kStartRuns);
  std::printf("  %-38s %9s %9s %9s\n", "", "p50 ms", "min ms", "max ms");
  const auto row = [](const char* name, const std::vector<double>& us) {
    const Summary s = Summarize(us);
    std::printf("  %-38s %9.1f %9.1f %9.1f\n", name, s.p50 / 1000, *std::min_element(us.begin(), us.end()) / 1000,
                *std::max_element(us.begin(), us.end()) / 1000);
  };
  row("Taveno.exe /Mod", taveno.startUs);
  row("floor: BareModule.exe", bare.startUs);
  std::printf("Taveno / floor at p50: %.2f\n", tavenoStart.p50 / bareStart.p50);
  const Memory tavenoMemory = MedianMemory(taveno.memory), bareMemory = MedianMemory(bare.memory);
  std::printf("== resident memory before the first login, median of %d runs, %d ms after \"Register\"\n",
              kStartRuns, kSettleMs);
  std::printf("  %-38s %9s %9s %9s\n", "", "MiB", "anon MiB", "file MiB");
  PrintMemoryRow("Taveno.exe /Mod", tavenoMemory);
  PrintMemoryRow("floor: BareModule.exe", bareMemory);
  std::printf("Taveno / floor: %.2f (Taveno holds %.1f MiB more)\n", tavenoMemory.rss / bareMemory.rss,
              (tavenoMemory.rss - bareMemory.rss) / 1024);
}

void ReportCycles(const CycleFigures& cycles) {
  std::printf("== resident memory over %d connect-login-command-disconnect cycles\n", kCycles);
  std::printf("  %-38s %9s %9s %9s\n", "", "MiB", "anon MiB", "file MiB");
  PrintMemoryRow("at start, before any login", cycles.atStart);
  PrintMemoryRow("after the first cycle", cycles.afterFirst);
  PrintMemoryRow(("after " + std::to_string(kCycles / 2) + " cycles").c_str(), cycles.halfway);
  PrintMemoryRow(("after " + std::to_string(kCycles) + " cycles").c_str(), cycles.atEnd);
  std::printf("after %d cycles / at start: %.2f; growth after the first cycle: %.0f KiB (%.2f KiB a cycle)\n",
              kCycles, cycles.atEnd.rss / cycles.atStart.rss, cycles.atEnd.rss - cycles.afterFirst.rss,
              (cycles.atEnd.rss - cycles.afterFirst.rss) / (kCycles - 1));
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
    WriteSettings(moduleDir, relayPort);
    const RoundTripFigures roundTrips = MeasureRoundTrips(win32Dir, relayPort, echoPort);
    ReportRoundTrip(roundTrips);
    ReportSizes(roundTrips);
    std::fflush(stdout);
    const auto [taveno, bare] = MeasureStarts(win32Dir);
    ReportStarts(taveno, bare);
    std::fflush(stdout);
    ReportCycles(MeasureCycles(win32Dir, relayPort));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "relay_bench: %s\n", e.what());
    return 1;
  }
}
