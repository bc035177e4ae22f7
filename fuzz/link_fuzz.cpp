// The module with both links, end to end through the fakes of the platform.
// The input is a script of events, one letter each with its operands (the
// letters are listed in fuzz/README.md; any other byte is skipped). After
// every event, and at every call that reaches the platform, the harness
// checks what must always hold:
//   - nothing reaches the host from a connection before "PasswordOK" on it,
//     and a login never does;
//   - the debug log never shows a login's value;
//   - the receive buffer stays within its bound (before the login, the
//     smaller one), and holds what the literal model of the framing leaves
//     of the same bytes;
//   - every text the module handles, and every text it hands to the host, is
//     one that the model cuts out of that connection's bytes, in order;
//   - nothing but the login answers reaches the client before "PasswordOK",
//     and each answer is the right one for the login's value;
//   - the pauses follow the literal model of the guessing pause: after each
//     wrong password, and on each connection as it is accepted;
//   - no text is written into the host's box over one the host has not taken;
//   - nothing is read while reading pauses; a connection that has not logged
//     in is read no longer than its login time and lives no longer than its
//     lifetime;
//   - an event raised for a socket that has gone changes nothing;
//   - once the module has ended, nothing is handled: no send, no host write,
//     no listen, no accept.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Einstellungen.h"
#include "fuzz/LinkModel.h"
#include "link/Framing.h"
#include "link/Limits.h"
#include "link/Protocol.h"
#include "tests/native/FakeSettings.h"
#include "tests/native/FramingCheck.h"
#include "tests/native/ModuleFakes.h"

namespace {

const std::string kSettingsFile = "C:\\AppData\\Lyrabel 6\\Module\\Taveno.ini";
const std::string kModuleFile = "C:\\AppData\\Lyrabel 6\\Module\\Module.ini";
constexpr std::int32_t kHostWindow = 4242;

// Recognisable login values: the log must never show them unless a client
// or the host sent them in a text that is no login.
constexpr std::string_view kPassword = "Secr3t-Pw";
constexpr std::string_view kGuess = "Guess-";  // wrong values are this and a digit
// More addresses than the fuzz build's throttle remembers.
const char* const kPeers[] = {"10.0.0.1", "10.0.0.2", "192.168.7.9", "10.0.0.3", "172.16.0.1", "10.0.0.10"};
constexpr std::size_t kPeerCount = sizeof kPeers / sizeof kPeers[0];
static_assert(kPeerCount > kMaxRememberedPeers);
const char* const kHostTexts[] = {"AppClose", "AppClose|now", "status|1", "PasswordOK", "appclose", ""};
// As the Winsock endpoint reads: at most this much per DataArrival, and a
// further notice for the rest (a quarter of the bound, as in the product).
constexpr std::size_t kReadPerCall = kMaxReadPerArrival;
// Floods in one script, and events nested in one another: past these, a
// script costs more time than it finds.
constexpr int kMaxFloods = 2;
constexpr int kMaxNesting = 4;
// A socket number the endpoint never gives.
constexpr SocketId kUnknownSocket = SocketId{1} << 40;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "broken: %s\n", what.c_str());
  std::abort();
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// One accepted connection as the harness sees it.
struct Connection {
  SocketId id = 0;
  std::string peer;
  std::uint64_t acceptedAt = 0;
  std::uint64_t readingMs = 0;     // time read before the login, pauses left out
  std::string modelBuffer;         // what the model leaves of the bytes read
  std::vector<std::string> texts;  // the non-empty texts the model cut, in order
  std::size_t logged = 0;          // texts the debug log showed as handled
  std::size_t toHost = 0;          // texts up to the last one written to the host
  std::size_t answered = 0;        // texts up to the last login answered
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
  std::vector<SocketId> listeners;
  std::uint64_t effects = 0;  // calls that change what the module shows outside
  bool passwordSeen = false;  // in a text that is no login
  bool guessSeen = false;
  const FakeTimers* timers = nullptr;
  const FakeKdf* kdf = nullptr;
  ThrottleModel throttle;
  // A login after "PasswordOK" on its connection: its answer cannot be told
  // from a host text, so the model cannot follow from then on.
  bool throttleLost = false;

  Connection& Current() { return connections.back(); }

  void SeenInText(std::string_view text) {
    passwordSeen = passwordSeen || text.find(kPassword) != std::string_view::npos;
    guessSeen = guessSeen || text.find(kGuess) != std::string_view::npos;
  }

  std::uint32_t PauseRunning() const {
    const auto due = timers->due.find(TimerId::ReadPause);
    return due == timers->due.end() ? 0 : static_cast<std::uint32_t>(due->second - timers->now);
  }

  void Accepted(SocketId id, const std::string& peer) {
    if (ended) Fault("accepted a connection after the end");
    ++effects;
    connections.emplace_back();
    Current().id = id;
    Current().peer = peer;
    Current().acceptedAt = timers->now;
  }

  // A connection from an address in its pause, or a newcomer while every
  // remembered address is in its pause, starts held.
  void CheckHeldAtStart() {
    if (throttleLost) return;
    const std::uint32_t expected = throttle.PauseLeft(Current().peer, timers->now);
    if (PauseRunning() != expected)
      Fault("a new connection from " + Current().peer + " is held " + std::to_string(PauseRunning()) +
            " ms, the guessing pause's rules say " + std::to_string(expected));
  }

  void Read(std::string_view bytes) {
    if (timers->Running(TimerId::ReadPause)) Fault("read while reading pauses");
    ++effects;
    Connection& c = Current();
    const std::size_t known = c.texts.size();
    CutFrames(c.modelBuffer, bytes, c.texts);
    for (std::size_t i = known; i < c.texts.size(); ++i) {
      if (!IsLoginMessage(c.texts[i])) SeenInText(c.texts[i]);
      else if (c.passwordOK) throttleLost = true;
    }
  }

  // delivered: the endpoint still had the connection. Bytes sent after it
  // had gone are answers all the same: each answer is a login compared.
  void Sent(std::string_view bytes, bool delivered) {
    if (delivered && ended) Fault("sent to the client after the end");
    if (connections.empty()) Fault("sent with no connection");
    if (delivered) ++effects;
    Connection& c = Current();
    std::vector<std::string> frames;
    CutFrames(c.sentBuffer, bytes, frames);
    for (const std::string& frame : frames) {
      if (c.passwordOK) continue;
      if (frame != kPasswordOK && frame != kPasswordWrong) Fault("sent before PasswordOK: " + frame);
      LoginAnswered(c, frame == kPasswordOK);
      c.passwordOK = frame == kPasswordOK;
    }
  }

  // The answer to the connection's next login: right for its value, and the
  // pause that follows is the model's.
  void LoginAnswered(Connection& c, bool accepted) {
    while (c.answered < c.texts.size() && !IsLoginMessage(c.texts[c.answered])) ++c.answered;
    if (c.answered == c.texts.size()) Fault("a login answer with no login");
    const std::string_view value = std::string_view(c.texts[c.answered++]).substr(kLoginPrefix.size());
    const bool right = !kdf->fails && value.substr(0, value.find('=')) == kPassword;
    if (accepted != right) Fault(accepted ? "a wrong password was accepted" : "the right password was refused");
    if (throttleLost) return;
    if (accepted) {
      throttle.Succeeded(c.peer);
      for (std::size_t i = c.answered; i < c.texts.size(); ++i)
        throttleLost = throttleLost || IsLoginMessage(c.texts[i]);
      return;
    }
    const std::uint32_t expected = throttle.Failed(c.peer, timers->now);
    if (PauseRunning() != expected)
      Fault("after a wrong password from " + c.peer + " reading pauses " + std::to_string(PauseRunning()) +
            " ms, the guessing pause's rules say " + std::to_string(expected));
  }

  void Listening() {
    if (ended) Fault("listens after the end");
    ++effects;
  }

  void HostWrite(const std::string& written) {
    if (ended) Fault("wrote to the host after the end: " + written);
    ++effects;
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
    ++effects;
    if (StartsWith(line, "NW<" + std::string(kLoginPrefix)) && line.size() != 3 + kLoginPrefix.size())
      Fault("the log shows a login's value: " + line);
    if ((!passwordSeen && line.find(kPassword) != std::string::npos) ||
        (!guessSeen && line.find(kGuess) != std::string::npos))
      Fault("the log shows a login's value: " + line);
    if (StartsWith(line, "AC>") && IsLoginMessage(std::string_view(line).substr(3)))
      Fault("a login on its way to the host: " + line);
    if (StartsWith(line, "** no login within")) {
      // Not before its login time has been read, or its lifetime is over.
      const Connection& c = Current();
      if (c.readingMs < kLoginDeadlineMs && timers->now - c.acceptedAt < kNotLoggedInLifetimeMs)
        Fault("closed after " + std::to_string(c.readingMs) + " ms of reading: " + line);
    }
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
  Endpoint(Journal& journal, FakePump& pump, Observer& observer) : FakeEndpoint(journal, pump), observer(observer) {}
  ListenResult Listen() override {
    observer.Listening();
    const ListenResult result = FakeEndpoint::Listen();
    if (result.Listening()) observer.listeners.push_back(result.listener);
    return result;
  }
  void Accept(RequestId request) override {
    FakeEndpoint::Accept(request);
    held = true;
    Discard();
    observer.Accepted(request, peer);
  }
  void Close() override {
    if (state != kStateClosed) ++observer.effects;
    held = false;
    FakeEndpoint::Close();
  }
  // What waits is read from the front without moving the rest: a flood is
  // read in a few pieces, and erasing each from the front would copy the
  // rest each time.
  void Deliver() override {
    if (frozen || state != kStateConnected || waiting.empty()) return;
    std::string bytes;
    if (taken == 0 && waiting.size() <= kReadPerCall) {
      bytes.swap(waiting);
    } else {
      bytes = waiting.substr(taken, kReadPerCall);
      taken += bytes.size();
      if (taken == waiting.size()) Discard();
    }
    bytesRead += bytes.size();
    observer.Read(bytes);
    events->Winsock1_DataArrival(connection, std::move(bytes));
  }
  void SendData(std::string_view bytes) override { observer.Sent(bytes, state == kStateConnected); }
  // The socket's bytes go, read or not.
  void Discard() {
    waiting.clear();
    taken = 0;
  }
  Observer& observer;
  std::size_t taken = 0;  // of waiting, read already
  std::uint64_t bytesRead = 0;
  // The module holds a connection from its Accept to its Close, also when
  // the connection has ended and the notice still waits in the queue.
  bool held = false;
};

struct Host : FakeHost {
  Host(Journal& journal, Observer& observer) : FakeHost(journal), observer(observer) {}
  bool WriteText(std::int32_t hwnd, const std::string& written) override {
    observer.HostWrite(written);
    if (Exists(hwnd) && !hung) {
      if (untaken) Fault("wrote over a text the host has not taken: " + written);
      untaken = keepFull;
    }
    return FakeHost::WriteText(hwnd, written);
  }
  // The module's last text is still in the box.
  bool untaken = false;
  Observer& observer;
};

struct Debug : DebugSink {
  explicit Debug(Observer& observer) : observer(observer) {}
  void ShowDebugMessage(std::string line) override { observer.DebugLine(line); }
  Observer& observer;
};

struct Window : MainWindow {
  explicit Window(Observer& observer) : observer(observer) {}
  void Destroy() override {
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
    observer.timers = &timers;
    observer.kdf = &kdf;
    fake_settings::Files().clear();
    fake_settings::Files()[{kModuleFile, "Einstellungen", "AppCommPort"}] = std::to_string(kHostWindow);
    fake_settings::Files()[{kSettingsFile, "Settings", "Port"}] = "24001";
    fake_settings::Files()[{kSettingsFile, "Settings", "DebugMode"}] = observer.debugMode ? "1" : "0";
    fake_settings::Files()[{kSettingsFile, "Settings", "Password"}] =
        config & 2 ? HashPassword(kPassword, kdf, FixedRandom(), 1000) : std::string(kPassword);
    if (config & 4) host.text = "unread";
    appComm.onChange = [this] { module.AppComm_Change(); };
    winsock1.events = &module.Winsock1Events();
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
    // The loop goes on after the script: what still waits runs.
    while (!pump.queue.empty()) {
      pump.RunOnePass();
      Settle();
    }
  }

 private:
  // The next event of the script; empty for a byte that names none.
  std::function<void()> Next(Script& script) {
    switch (script.Byte()) {
      case 'c': {
        const char* peer = kPeers[script.Byte() % kPeerCount];
        return [this, peer] { Connect(peer); };
      }
      case 'a': {
        std::string bytes = script.Text();
        return [this, bytes = std::move(bytes)] { Arrive(bytes); };
      }
      case 'f': {
        std::string frame = FrameText(script.Text()).value();
        return [this, frame = std::move(frame)] { Arrive(frame); };
      }
      case 'p':
        return [this] { Arrive(FrameText(std::string(kLoginPrefix) + std::string(kPassword)).value()); };
      case 'w': {
        const std::string login = std::string(kLoginPrefix) + std::string(kGuess) + char('0' + script.Byte() % 10);
        return [this, login] { Arrive(FrameText(login).value()); };
      }
      case 'F': {
        // A flood of one byte in steps of a sixteenth of the bound on
        // unframed bytes, up to just past it. Not of start bytes: a bound of
        // frames costs the literal model, which erases each from the front,
        // more than the rest of a run.
        constexpr std::size_t kStep = kMaxUnframedBytes / 16;
        const std::size_t size = (script.Byte() % 17 + 1) * kStep;
        const char byte = static_cast<char>(script.Byte());
        const char fill = byte == STX ? 'z' : byte;
        if (++floods_ > kMaxFloods) return {};
        return [this, size, fill] { Arrive(std::string(size, fill)); };
      }
      case 'x':
        return [this] { PeerCloses(); };
      case 'X':
        // The client closes; the notice waits in the queue.
        return [this] { pump.queue.push_back([this, id = winsock1.connection] { PeerCloses(id); }); };
      case 'e':
        return [this] { Fails(); };
      case 'E':
        return [this] { ListenerFails(); };
      case 'o':
        return [this] { SendQueueOverflows(); };
      case 'L': {
        const std::uint8_t how = script.Byte() % 4;
        return [this, how] { ListeningRefused(how); };
      }
      case 's': {
        const std::uint8_t which = script.Byte();
        return [this, which] { StaleEvent(which); };
      }
      case 'h': {
        std::string text = script.Text();
        return [this, text] { HostWrites(text); };
      }
      case 'H': {
        std::string text = kHostTexts[script.Byte() % 6];
        return [this, text] { HostWrites(text); };
      }
      case 'd': {
        // The host writes this while the module next asks for its mailbox's text.
        std::string text = kHostTexts[script.Byte() % 6];
        return [this, text] { host.duringQuery = [this, text] { HostWrites(text); }; };
      }
      case 'q': {
        // The next event runs while the module next asks for the mailbox's text.
        std::function<void()> armed = NestedNext(script);
        if (!armed) return {};
        return [this, armed = std::move(armed)]() mutable { host.duringQuery = std::move(armed); };
      }
      case 'W': {
        // The next event runs while the module next writes into the mailbox.
        std::function<void()> armed = NestedNext(script);
        if (!armed) return {};
        return [this, armed = std::move(armed)]() mutable { host.duringWrite = std::move(armed); };
      }
      case 'r':
        // The event loop, at the top level, runs what waits in the queue.
        return [this] { pump.RunOnePass(); };
      case 'm': {
        const std::uint8_t what = script.Byte() % 6;
        return [this, what] { Mailbox(what); };
      }
      case 't': {
        const std::uint64_t ms = script.Byte() * 100u;
        return [this, ms] { Advance(ms); };
      }
      case 'T': {
        // At most 630 s, past every time of the module (the lifetime and the
        // memory of failures are 5 minutes): a longer step only fires the
        // watchdog more often.
        const std::uint64_t ms = (script.Byte() % 64) * 10'000u;
        return [this, ms] { Advance(ms); };
      }
      case 'n': {
        // The next event waits in the queue and runs in the next pass of the
        // event loop, nested in a handler when one runs a pass.
        std::function<void()> later = NestedNext(script);
        if (!later) return {};
        return [this, later = std::move(later)]() mutable { pump.queue.push_back(std::move(later)); };
      }
      default:
        return {};
    }
  }

  // The next event of the script, as one that may run inside a handler of
  // the module: the checks wait until the handlers have returned, since a
  // handler in the middle of its work may hold what it has not finished
  // with. Empty past kMaxNesting.
  std::function<void()> NestedNext(Script& script) {
    if (depth_ == kMaxNesting) return {};
    ++depth_;
    std::function<void()> event = Next(script);
    --depth_;
    if (!event) return event;
    return [this, event = std::move(event)] {
      ++nested_;
      event();
      --nested_;
    };
  }

  bool Connected() const { return winsock1.state == kStateConnected; }

  ClientEndpointEvents& Events() { return module.Winsock1Events(); }

  void Connect(const char* peer) {
    if (winsock1.state != kStateListening) return;  // only a listener announces one
    winsock1.peer = peer;
    const SocketId request = ++winsock1.lastId;
    Events().Winsock1_ConnectionRequest(request);
    if (!observer.connections.empty() && observer.Current().id == request) observer.CheckHeldAtStart();
  }

  void Arrive(std::string bytes) {
    if (!Connected()) return;
    if (winsock1.waiting.empty())
      winsock1.waiting = std::move(bytes);
    else
      winsock1.waiting += bytes;
    winsock1.Deliver();
  }

  // What the client sent before it closed comes first, as long as the module
  // reads it. A notice for a connection that has gone since is raised all
  // the same, as a late one; one that the endpoint has ended itself gets no
  // second notice.
  void PeerCloses(SocketId id) {
    if (id != winsock1.connection) {
      StaleEvent([this, id] { Events().Winsock1_Close(id); });
      return;
    }
    if (!Connected()) return;
    DeliverWaiting();
    if (id != winsock1.connection || !Connected()) return;
    winsock1.state = kStateClosed;
    winsock1.Discard();
    Events().Winsock1_Close(id);
  }
  void PeerCloses() {
    if (Connected()) PeerCloses(winsock1.connection);
  }

  void Fails() {
    if (!Connected()) return;
    winsock1.state = kStateError;
    winsock1.Discard();
    Events().Winsock1_Error(winsock1.connection, 10054);
  }

  void ListenerFails() {
    if (winsock1.state != kStateListening) return;
    winsock1.state = kStateError;
    Events().Winsock1_Error(winsock1.listener, 10050);
  }

  void ListeningRefused(std::uint8_t how) {
    static const ListenResult kRefusals[] = {
        {ListenFailure::PortInUse, 10048}, {ListenFailure::NotATcpPort, 0},
        {ListenFailure::Other, 10055}, {ListenFailure::Other, 0}};
    winsock1.listenWorks = !winsock1.listenWorks;
    winsock1.refusal = kRefusals[how];
  }

  // The endpoint drops a client that does not read and tells the module in
  // a later pass.
  void SendQueueOverflows() {
    if (!Connected()) return;
    winsock1.state = kStateClosed;
    winsock1.Discard();
    pump.queue.push_back([this, id = winsock1.connection] { Events().Winsock1_Close(id); });
  }

  // Sockets that have gone for certain: every one but those the endpoint
  // holds, and but the last ones while it holds none (their end may still be
  // on its way to the module), and one it never gave.
  std::vector<SocketId> GoneSockets() const {
    const bool holdsOne = winsock1.state == kStateListening || winsock1.state == kStateConnected;
    std::vector<SocketId> gone{kUnknownSocket};
    for (const Connection& c : observer.connections)
      if (c.id != winsock1.connection || (holdsOne && winsock1.state != kStateConnected)) gone.push_back(c.id);
    for (SocketId id : observer.listeners)
      if (id != winsock1.listener || (holdsOne && winsock1.state != kStateListening)) gone.push_back(id);
    return gone;
  }

  // A late event for a socket that has gone: the choice modulo 3 says which
  // event, the rest which socket. (A connection request is never late: the
  // endpoint raises it as the connection comes.)
  void StaleEvent(std::uint8_t which) {
    const std::vector<SocketId> gone = GoneSockets();
    const SocketId id = gone[(which / 3) % gone.size()];
    switch (which % 3) {
      case 0: StaleEvent([this, id] { Events().Winsock1_DataArrival(id, FrameText(kRegister).value()); }); break;
      case 1: StaleEvent([this, id] { Events().Winsock1_Close(id); }); break;
      default: StaleEvent([this, id] { Events().Winsock1_Error(id, 10053); }); break;
    }
  }
  void StaleEvent(const std::function<void()>& event) {
    const std::uint64_t effects = observer.effects;
    const std::map<TimerId, std::uint64_t> due = timers.due;
    const std::string buffered(module.Client().ReceiveBuffer().View());
    event();
    if (observer.effects != effects || timers.due != due || module.Client().ReceiveBuffer().View() != buffered)
      Fault("an event for a socket that has gone changed something");
  }

  void HostWrites(const std::string& text) {
    observer.SeenInText(text);
    appComm.SetText(text);
  }

  void Mailbox(std::uint8_t what) {
    switch (what) {
      case 0: host.text.clear(); host.untaken = false; break;
      case 1: host.text = "unread"; host.untaken = false; break;
      case 2: host.keepFull = !host.keepFull; break;
      case 3: host.hung = !host.hung; break;
      case 4: host.alive = false; break;  // the host has gone
      default: kdf.fails = !kdf.fails; break;
    }
  }

  // Time goes on by ms, and every timer that comes due fires in turn; one
  // that is not stopped fires again an interval later, as a window timer does.
  void Advance(std::uint64_t ms) {
    const std::uint64_t until = timers.now + ms;
    for (;;) {
      const auto next = std::min_element(timers.due.begin(), timers.due.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
      if (next == timers.due.end() || next->second > until) break;
      const TimerId id = next->first;
      // Time that passed nested in a handler has passed for this loop too.
      PassTime(std::max(next->second, timers.now));
      next->second = timers.now + timers.running.at(id);
      module.TimerFired(id);
      Settle();
    }
    PassTime(std::max(until, timers.now));
  }

  // Counts the time a connection that has not logged in is read.
  void PassTime(std::uint64_t to) {
    if (winsock1.held && !observer.connections.empty() && !observer.Current().passwordOK &&
        !timers.Running(TimerId::ReadPause))
      observer.Current().readingMs += to - timers.now;
    timers.now = to;
  }

  // Reads as the endpoint notifies: once more after each read that left
  // bytes waiting.
  void DeliverWaiting() {
    while (Connected() && !winsock1.waiting.empty()) {
      const std::uint64_t before = winsock1.bytesRead;
      winsock1.Deliver();
      if (winsock1.bytesRead == before) break;
    }
  }

  // What waits in the socket is announced; what waits in the queue stays
  // there until a pass runs it (the module's own, or the script's 'r').
  // Then the checks after every event.
  void Settle() {
    DeliverWaiting();
    if (nested_ == 0) Check();
  }

  void Check() {
    journal.clear();  // not read here; it would only grow
    const std::size_t buffered = module.Client().ReceiveBuffer().size();
    if (buffered > kMaxUnframedBytes + kReadPerCall || (Connected() && buffered > kMaxUnframedBytes))
      Fault("the receive buffer holds " + std::to_string(buffered) + " bytes");
    if (!Connected() || observer.connections.empty()) return;
    if (winsock1.frozen != timers.Running(TimerId::ReadPause))
      Fault(winsock1.frozen ? "the connection is frozen with no pause" : "reading pauses, the connection is not frozen");
    const Connection& c = observer.Current();
    const std::string_view held = module.Client().ReceiveBuffer().View();
    const std::string_view left = c.modelBuffer;
    // While reading pauses, frames wait in the buffer that the model has cut
    // already; the model's rest is the end of the buffer then.
    const bool paused = timers.Running(TimerId::ReadPause);
    if (paused ? held.substr(held.size() - std::min(held.size(), left.size())) != left : held != left)
      Fault("the receive buffer holds [" + Hex(held) + "], the model [" + Hex(left) + "]");
    if (!module.Client().LoggedIn() && !paused && held.size() > kMaxBytesBeforeLogin)
      Fault("a connection that has not logged in holds " + std::to_string(held.size()) + " bytes");
    if (!c.passwordOK && c.readingMs > kLoginDeadlineMs)
      Fault("a connection was read " + std::to_string(c.readingMs) + " ms without logging in");
    if (!c.passwordOK && timers.now - c.acceptedAt > kNotLoggedInLifetimeMs)
      Fault("a connection that has not logged in outlived its lifetime");
  }

  int nested_ = 0;  // events running inside a handler of the module
  int depth_ = 0;   // nesting letters around the event being read
  int floods_ = 0;  // floods read so far
  Observer observer;
  Journal journal;
  FakeStartup startup{journal};
  FakeTimers timers{journal};
  FakePump pump;
  Endpoint winsock1{journal, pump, observer};
  Host host{journal, observer};
  FakeAppComm appComm;
  Debug debug{observer};
  Window window{observer};
  FakeKdf kdf;
  Einstellungen module{ModulePlatform{startup, winsock1, host, appComm, pump, timers, debug, window, kdf}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Script script(data + 1, size - 1);
  Harness harness(data[0]);
  harness.Run(script);
  return 0;
}
