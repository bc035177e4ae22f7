// The module with both links, end to end through the fakes of the platform.
// The input is a script of events, one letter each with its operands (the
// letters are listed in fuzz/README.md; any other byte is skipped). After
// every event, and at every call that reaches the platform, the harness
// checks what must always hold:
//   - nothing reaches the host from a connection before "PasswordOK" on it,
//     and a login never does;
//   - the debug log never shows a login's value;
//   - the receive buffer stays within its bound, and holds what the literal
//     model of the framing leaves of the same bytes;
//   - every text the module handles, and every text it hands to the host, is
//     one that the model cuts out of that connection's bytes, in order;
//   - nothing is read while reading pauses, and a connection that has not
//     logged in does not outlive its deadline;
//   - once the module has ended, nothing is handled: no send, no host write,
//     no listen, no accept.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Einstellungen.h"
#include "fuzz/LinkModel.h"
#include "link/Framing.h"
#include "link/Limits.h"
#include "link/Protocol.h"
#include "tests/native/FakeSettings.h"
#include "tests/native/ModuleFakes.h"
#include "tests/native/FramingCheck.h"

namespace {

const std::string kSettingsFile = "C:\\AppData\\Lyrabel 6\\Module\\Taveno.ini";
const std::string kModuleFile = "C:\\AppData\\Lyrabel 6\\Module\\Module.ini";
constexpr std::int32_t kHostWindow = 4242;

// Recognisable login values: the log must never show them unless a client
// or the host sent them in a text that is no login.
constexpr std::string_view kPassword = "Secr3t-Pw";
constexpr std::string_view kGuess = "Guess-";  // wrong values are this and a digit
const char* const kPeers[] = {"10.0.0.1", "10.0.0.2", "192.168.7.9"};
const char* const kHostTexts[] = {"AppClose", "AppClose|now", "status|1", "PasswordOK", "appclose", ""};
// As the Winsock endpoint reads: at most this much per GetData, and a
// further notice for the rest.
constexpr std::size_t kReadPerCall = 256 * 1024;
// Windows fires a timer no sooner than this.
constexpr std::uint32_t kMinTimerMs = 10;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "broken: %s\n", what.c_str());
  std::abort();
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// One accepted connection as the harness sees it.
struct Connection {
  std::uint64_t acceptedAt = 0;
  std::string modelBuffer;         // what the model leaves of the bytes read
  std::vector<std::string> texts;  // the non-empty texts the model cut, in order
  std::size_t logged = 0;          // texts the debug log showed as handled
  std::size_t toHost = 0;          // texts up to the last one written to the host
  std::string sentBuffer;          // the module's bytes to the client, not yet cut
  bool passwordOK = false;         // "PasswordOK" was among them
};

// What the fakes report to, and the checks made on the spot.
struct Observer {
  bool debugMode = false;
  std::string handlePrefix;  // "<AppComm handle>|"
  bool ended = false;  // the main window has closed
  bool registered = false;
  std::vector<Connection> connections;
  bool passwordSeen = false;  // in a text that is no login
  bool guessSeen = false;
  std::function<bool()> readingPaused;

  Connection& Current() { return connections.back(); }

  void SeenInText(std::string_view text) {
    passwordSeen = passwordSeen || text.find(kPassword) != std::string_view::npos;
    guessSeen = guessSeen || text.find(kGuess) != std::string_view::npos;
  }

  void Accepted(std::uint64_t now) {
    if (ended) Fault("accepted a connection after the end");
    connections.emplace_back();
    Current().acceptedAt = now;
  }

  void Read(std::string_view bytes) {
    if (readingPaused()) Fault("read while reading pauses");
    Connection& c = Current();
    const std::size_t known = c.texts.size();
    CutFrames(c.modelBuffer, bytes, c.texts);
    for (std::size_t i = known; i < c.texts.size(); ++i)
      if (!IsLoginMessage(c.texts[i])) SeenInText(c.texts[i]);
  }

  void Sent(std::string_view bytes) {
    if (ended) Fault("sent to the client after the end");
    if (connections.empty()) Fault("sent with no connection");
    Connection& c = Current();
    std::vector<std::string> frames;
    CutFrames(c.sentBuffer, bytes, frames);
    c.passwordOK = c.passwordOK || std::find(frames.begin(), frames.end(), kPasswordOK) != frames.end();
  }

  void Listening() {
    if (ended) Fault("listens after the end");
  }

  void HostWrite(const std::string& written) {
    if (ended) Fault("wrote to the host after the end: " + written);
    if (!StartsWith(written, handlePrefix)) Fault("host text without the AppComm handle: " + written);
    const std::string text = written.substr(handlePrefix.size());
    if (connections.empty()) {
      if (text != kRegister || registered) Fault("host text before any connection: " + written);
      registered = true;
      return;
    }
    Connection& c = Current();
    if (IsLoginMessage(text)) Fault("a login reached the host");
    if (!c.passwordOK) Fault("reached the host before PasswordOK: " + text);
    if (debugMode) {
      // The log shows each text as it is handled: this is the last one shown.
      if (c.logged <= c.toHost || c.texts[c.logged - 1] != text)
        Fault("the host got a text other than the one handled: " + text);
      c.toHost = c.logged;
      return;
    }
    while (c.toHost < c.texts.size() && c.texts[c.toHost] != text) ++c.toHost;
    if (c.toHost == c.texts.size()) Fault("the host got a text the model did not cut: " + text);
    ++c.toHost;
  }

  // The line the log shows for a client's text.
  static std::string Shown(const std::string& text) {
    if (IsLoginMessage(text)) return "NW<" + std::string(kLoginPrefix);
    if (text.size() <= kDebugLineMaxShown) return "NW<" + text;
    return "NW<" + text.substr(0, kDebugLineMaxShown) + "... (" + std::to_string(text.size()) + " bytes)";
  }

  void DebugLine(const std::string& line) {
    if (!debugMode) Fault("a debug line with the debug mode off: " + line);
    if (StartsWith(line, "NW<" + std::string(kLoginPrefix)) && line.size() != 3 + kLoginPrefix.size())
      Fault("the log shows a login's value: " + line);
    if ((!passwordSeen && line.find(kPassword) != std::string::npos) ||
        (!guessSeen && line.find(kGuess) != std::string::npos))
      Fault("the log shows a login's value: " + line);
    if (StartsWith(line, "AC>") && IsLoginMessage(std::string_view(line).substr(3)))
      Fault("a login on its way to the host: " + line);
    if (!StartsWith(line, "NW<")) return;
    if (ended) Fault("handled a client text after the end: " + line);
    if (connections.empty()) Fault("handled a client text with no connection");
    Connection& c = Current();
    if (c.logged == c.texts.size()) Fault("handled a text the model did not cut: " + line);
    if (line != Shown(c.texts[c.logged])) Fault("handled " + line + ", the model cut " + Shown(c.texts[c.logged]));
    ++c.logged;
  }
};

struct Endpoint : FakeEndpoint {
  Endpoint(Journal& journal, Observer& observer, const FakeTimers& timers)
      : FakeEndpoint(journal), observer(observer), timers(timers) {}
  bool Listen() override {
    observer.Listening();
    return FakeEndpoint::Listen();
  }
  void Accept(RequestId request) override {
    FakeEndpoint::Accept(request);
    waiting.clear();
    observer.Accepted(timers.NowMs());
  }
  std::string GetData() override {
    if (state != kStateConnected) return {};
    std::string bytes;
    if (waiting.size() <= kReadPerCall) {
      bytes.swap(waiting);
    } else {
      bytes = waiting.substr(0, kReadPerCall);
      waiting.erase(0, kReadPerCall);
    }
    bytesRead += bytes.size();
    observer.Read(bytes);
    return bytes;
  }
  void SendData(std::string_view bytes) override {
    if (state != kStateConnected) return;
    observer.Sent(bytes);
  }
  Observer& observer;
  const FakeTimers& timers;
  std::uint64_t bytesRead = 0;
};

struct Host : FakeHost {
  Host(Journal& journal, Observer& observer) : FakeHost(journal), observer(observer) {}
  bool WriteText(std::int32_t hwnd, const std::string& written) override {
    observer.HostWrite(written);
    if (!Exists(hwnd) || hung) return false;
    text = keepFull ? written : "";
    return true;
  }
  Observer& observer;
};

struct Debug : DebugSink {
  explicit Debug(Observer& observer) : observer(observer) {}
  void ShowDebugMessage(std::string line) override { observer.DebugLine(line); }
  Observer& observer;
};

struct Window : MainWindow {
  explicit Window(Observer& observer) : observer(observer) {}
  void Close() override {
    if (observer.ended) Fault("the main window closed twice");
    observer.ended = true;
  }
  Observer& observer;
};

struct FixedRandom : RandomSource {
  Bytes Generate(std::size_t count) const override { return Bytes(count, 0x5A); }
};

// Reads the script from the front.
class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ == size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A length byte, then up to that many bytes.
  std::string Text() {
    const std::size_t wanted = Byte();
    const std::size_t n = std::min(wanted, size_ - at_);
    std::string text(reinterpret_cast<const char*>(data_) + at_, n);
    at_ += n;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class Harness {
 public:
  explicit Harness(std::uint8_t config) {
    observer.debugMode = config & 1;
    observer.handlePrefix = std::to_string(appComm.Handle()) + "|";
    observer.readingPaused = [this] { return timers.Running(TimerId::ReadPause); };
    fake_settings::Files().clear();
    fake_settings::Files()[{kModuleFile, "Einstellungen", "AppCommPort"}] = std::to_string(kHostWindow);
    fake_settings::Files()[{kSettingsFile, "Settings", "Port"}] = "24001";
    fake_settings::Files()[{kSettingsFile, "Settings", "DebugMode"}] = observer.debugMode ? "1" : "0";
    fake_settings::Files()[{kSettingsFile, "Settings", "Password"}] =
        config & 2 ? HashPassword(kPassword, kdf, FixedRandom(), 1000) : std::string(kPassword);
    if (config & 4) host.text = "unread";
    appComm.onChange = [this] { module.AppComm_Change(); };
    module.Initialize();
    module.Load("/Mod");
    Settle();
  }

  void Run(Script& script) {
    while (!script.Done()) {
      if (std::function<void()> event = Next(script)) {
        event();
        Settle();
      }
    }
  }

 private:
  // The next event of the script; empty for a byte that names none.
  std::function<void()> Next(Script& script) {
    switch (script.Byte()) {
      case 'c': {
        const char* peer = kPeers[script.Byte() % 3];
        return [this, peer] { Connect(peer); };
      }
      case 'a': {
        std::string bytes = script.Text();
        return [this, bytes] { Arrive(bytes); };
      }
      case 'f': {
        std::string frame = FrameText(script.Text()).value();
        return [this, frame] { Arrive(frame); };
      }
      case 'p':
        return [this] { Arrive(FrameText(std::string(kLoginPrefix) + std::string(kPassword)).value()); };
      case 'w': {
        const std::string login = std::string(kLoginPrefix) + std::string(kGuess) + char('0' + script.Byte() % 10);
        return [this, login] { Arrive(FrameText(login).value()); };
      }
      case 'F': {
        // A flood of one byte in 64 KiB steps, up to just past the bound on
        // unframed bytes. Not of start bytes: a megabyte of frames costs the
        // literal model, which erases each from the front, a second a run.
        constexpr std::size_t kStep = 64 << 10;
        const std::size_t size = (script.Byte() % (kMaxUnframedBytes / kStep + 1) + 1) * kStep;
        const char byte = static_cast<char>(script.Byte());
        const char fill = byte == STX ? 'z' : byte;
        return [this, size, fill] { Arrive(std::string(size, fill)); };
      }
      case 'x':
        return [this] { PeerCloses(); };
      case 'e':
        return [this] { Fails(); };
      case 'o':
        return [this] { SendQueueOverflows(); };
      case 'h': {
        std::string text = script.Text();
        return [this, text] { HostWrites(text); };
      }
      case 'H': {
        std::string text = kHostTexts[script.Byte() % 6];
        return [this, text] { HostWrites(text); };
      }
      case 'd': {
        // The host writes this while the module waits on the host's mailbox.
        std::string text = kHostTexts[script.Byte() % 6];
        return [this, text] { host.duringWait = [this, text] { HostWrites(text); }; };
      }
      case 'm': {
        const std::uint8_t what = script.Byte() % 6;
        return [this, what] { Mailbox(what); };
      }
      case 't': {
        const std::uint64_t ms = script.Byte() * 100u;
        return [this, ms] { Advance(ms); };
      }
      case 'T': {
        const std::uint64_t ms = script.Byte() * 10'000u;
        return [this, ms] { Advance(ms); };
      }
      case 'n': {
        // The next event waits in the queue and runs in the next pass of the
        // event loop, nested in a handler when one runs a pass.
        std::function<void()> later = Next(script);
        if (!later) return {};
        return [this, later] { pump.queue.push_back(later); };
      }
      default:
        return {};
    }
  }

  bool Connected() const { return winsock1.state == kStateConnected; }

  void Connect(const char* peer) {
    if (winsock1.state != kStateListening) return;  // only a listener announces one
    winsock1.peer = peer;
    module.Winsock1Events().Winsock1_ConnectionRequest(++requests);
  }

  void Arrive(const std::string& bytes) {
    if (!Connected()) return;
    winsock1.waiting += bytes;
    module.Winsock1Events().Winsock1_DataArrival();
  }

  // What the client sent before it closed comes first, as long as the module
  // reads it.
  void PeerCloses() {
    if (!Connected()) return;
    const std::size_t connection = observer.connections.size();
    DeliverWaiting();
    if (observer.connections.size() != connection || !Connected()) return;
    winsock1.state = kStateClosed;
    winsock1.waiting.clear();
    module.Winsock1Events().Winsock1_Close();
  }

  void Fails() {
    if (!Connected()) return;
    winsock1.state = kStateError;
    winsock1.waiting.clear();
    module.Winsock1Events().Winsock1_Error(10054);
  }

  // The endpoint drops a client that does not read and tells the module in
  // a later pass.
  void SendQueueOverflows() {
    if (!Connected()) return;
    winsock1.state = kStateClosed;
    winsock1.waiting.clear();
    pump.queue.push_back([this] { module.Winsock1Events().Winsock1_Close(); });
  }

  void HostWrites(const std::string& text) {
    observer.SeenInText(text);
    appComm.SetText(text);
  }

  void Mailbox(std::uint8_t what) {
    switch (what) {
      case 0: host.text.clear(); break;
      case 1: host.text = "unread"; break;
      case 2: host.keepFull = !host.keepFull; break;
      case 3: host.hung = !host.hung; break;
      case 4: host.alive = false; break;  // the host has gone
      default: kdf.fails = !kdf.fails; break;
    }
  }

  // Time goes on by ms, and every timer that comes due fires in turn.
  void Advance(std::uint64_t ms) {
    const std::uint64_t until = timers.now + ms;
    for (;;) {
      std::optional<TimerId> next;
      std::uint64_t nextDue = 0;
      for (const auto& [id, interval] : timers.running) {
        const std::uint64_t due = timers.startedAt[id] + std::max(interval, kMinTimerMs);
        if (due <= until && (!next || due < nextDue)) {
          next = id;
          nextDue = due;
        }
      }
      if (!next) break;
      timers.now = std::max(timers.now, nextDue);
      timers.startedAt[*next] = timers.now;  // a timer goes on firing from here
      module.TimerFired(*next);
      Settle();
    }
    timers.now = until;
  }

  // Reads as the endpoint notifies: once more after each read that left
  // bytes waiting.
  void DeliverWaiting() {
    while (Connected() && !winsock1.waiting.empty()) {
      const std::uint64_t before = winsock1.bytesRead;
      module.Winsock1Events().Winsock1_DataArrival();
      if (winsock1.bytesRead == before) break;
    }
  }

  // The event loop runs what waits, then the checks after every event.
  void Settle() {
    while (!pump.queue.empty()) pump.RunOnePass();
    DeliverWaiting();
    while (!pump.queue.empty()) pump.RunOnePass();
    Check();
  }

  void Check() {
    const std::size_t buffered = module.sNetBuffer.size();
    if (buffered > kMaxUnframedBytes + kReadPerCall || (Connected() && buffered > kMaxUnframedBytes))
      Fault("the receive buffer holds " + std::to_string(buffered) + " bytes");
    if (!Connected() || observer.connections.empty()) return;
    const Connection& c = observer.Current();
    const std::string_view held = module.sNetBuffer.View();
    const std::string_view left = c.modelBuffer;
    // While reading pauses, frames wait in the buffer that the model has cut
    // already; the model's rest is the end of the buffer then.
    const bool paused = timers.Running(TimerId::ReadPause);
    if (paused ? held.substr(held.size() - std::min(held.size(), left.size())) != left : held != left)
      Fault("the receive buffer holds [" + Hex(held) + "], the model [" + Hex(left) + "]");
    if (!c.passwordOK && timers.now > c.acceptedAt + kLoginDeadlineMs)
      Fault("a connection that has not logged in outlived its deadline");
  }

  Observer observer;
  Journal journal;
  FakeStartup startup{journal};
  FakeTimers timers{journal};
  Endpoint winsock1{journal, observer, timers};
  Host host{journal, observer};
  FakeAppComm appComm;
  FakePump pump;
  Debug debug{observer};
  Window window{observer};
  FakeKdf kdf;
  Einstellungen module{ModulePlatform{startup, winsock1, host, appComm, pump, timers, debug, window, kdf}};
  RequestId requests = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Script script(data + 1, size - 1);
  Harness harness(data[0]);
  harness.Run(script);
  return 0;
}
