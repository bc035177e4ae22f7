#pragma once
// Fakes of the platform for the module's native tests. Every call that
// matters to the order of things is written into one shared journal.
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/Einstellungen.h"
#include "settings/PasswordForm.h"

using Journal = std::vector<std::string>;

// Events posted to the fake queue wait until a pass of the event loop runs
// them: one the module runs after a send, or one the test runs as the top
// level of the loop would. A pass also runs what its own handlers post.
struct FakePump : EventPump {
  void RunOnePass() override {
    ++passes;
    while (!queue.empty()) {
      auto event = std::move(queue.front());
      queue.pop_front();
      event();
    }
  }
  std::deque<std::function<void()>> queue;
  int passes = 0;
};

// The endpoint as the Winsock one behaves: what the client sends waits in
// the socket until Deliver, which the test calls as the socket's notice
// would come; a frozen connection is not read, and Thaw posts the read of
// what waited to the queue, for the next pass.
struct FakeEndpoint : ClientEndpoint {
  FakeEndpoint(Journal& journal, FakePump& pump) : journal(journal), pump(pump) {}
  void SetLocalPort(std::int32_t port) override { localPort = port; }
  int State() const override { return state; }
  ListenResult Listen() override {
    journal.push_back("listen " + std::to_string(localPort));
    if (!listenWorks) return refusal;
    state = kStateListening;
    return {ListenFailure::None, 0, listener = ++lastId};
  }
  void Accept(RequestId request) override {
    journal.push_back("accept");
    state = kStateConnected;
    connection = request;
    frozen = false;
  }
  void Close() override {
    if (state != kStateClosed) journal.push_back("close");
    state = kStateClosed;
    frozen = false;
  }
  void Freeze() override { frozen = true; }
  void Thaw() override {
    if (!std::exchange(frozen, false) || state != kStateConnected) return;
    pump.queue.push_back([this, id = connection] {
      if (id == connection) Deliver();
    });
  }
  void SendData(std::string_view bytes) override {
    if (state == kStateConnected) sent.append(bytes);
  }
  std::string RemoteHostIP() const override { return peer; }

  // The socket's notice: what waits comes in one DataArrival, unless the
  // connection is frozen or gone.
  virtual void Deliver() {
    if (frozen || state != kStateConnected || waiting.empty()) return;
    events->Winsock1_DataArrival(connection, std::exchange(waiting, {}));
  }

  Journal& journal;
  FakePump& pump;
  ClientEndpointEvents* events = nullptr;  // the module's, set once it is made
  std::int32_t localPort = 0;
  int state = kStateClosed;
  bool frozen = false;
  bool listenWorks = true;
  ListenResult refusal{ListenFailure::PortInUse, 10048};  // what a Listen that fails gives
  SocketId lastId = 0;      // the last number given to a listener or a request
  SocketId listener = 0;    // the listener opened last
  SocketId connection = 0;  // the connection taken over last
  std::string waiting;  // bytes in the socket, not yet read
  std::string sent;     // everything sent to the client
  std::string peer = "10.0.0.1";
};

// The host's mailbox window. On Windows the module's thread handles the
// messages other threads send it while it waits for either call, so the
// host's answer can run AppComm's Change inside the query (after the host has
// answered it: the module sees the answer only once its nested handlers have
// returned) or inside the write (a host that answers from its WM_SETTEXT).
struct FakeHost : HostMailbox {
  explicit FakeHost(Journal& journal) : journal(journal) {}
  bool Exists(std::int32_t hwnd) override { return hwnd == window && alive; }
  bool QueryText(std::int32_t hwnd, std::size_t& charsCopied) override {
    const bool answered = Exists(hwnd) && !hung;
    const std::size_t copied = text.size();
    if (duringQuery) std::exchange(duringQuery, nullptr)();
    if (answered) charsCopied = copied;
    return answered;
  }
  bool WriteText(std::int32_t hwnd, const std::string& written) override {
    const bool taken = Exists(hwnd) && !hung;
    if (taken) {
      journal.push_back("host " + written);
      received.push_back(written);
      text = keepFull ? written : "";  // a host that reads at once empties its box
    }
    if (duringWrite) std::exchange(duringWrite, nullptr)();
    return taken;
  }

  Journal& journal;
  std::int32_t window = 4242;
  bool alive = true;
  bool hung = false;
  bool keepFull = false;
  std::string text;
  std::vector<std::string> received;
  // One-shot: what happens while the module waits on the next query or write.
  std::function<void()> duringQuery;
  std::function<void()> duringWrite;
};

// AppComm raises its Change event synchronously on every text the host sets
// that changes it; the module's own emptying raises none.
struct FakeAppComm : OwnMailbox {
  std::int32_t Handle() const override { return 777; }
  std::string TakeText() override { return std::exchange(text, {}); }
  // The host's WM_SETTEXT.
  void SetText(const std::string& value) {
    if (value == text) return;
    text = value;
    if (onChange) onChange();
  }
  std::string text;
  std::function<void()> onChange;
};

struct FakeTimers : Timers {
  explicit FakeTimers(Journal& journal) : journal(journal) {}
  void Start(TimerId id, std::uint32_t intervalMs) override {
    running[id] = intervalMs;
    due[id] = now + intervalMs;
    journal.push_back("timer " + std::to_string(static_cast<unsigned>(id)) + " " + std::to_string(intervalMs));
  }
  void Stop(TimerId id) override {
    running.erase(id);
    due.erase(id);
  }
  std::uint64_t NowMs() const override { return now; }
  bool Running(TimerId id) const { return running.count(id) != 0; }

  Journal& journal;
  std::map<TimerId, std::uint32_t> running;
  std::map<TimerId, std::uint64_t> due;  // when each running timer fires next
  std::uint64_t now = 1'000'000;
};

struct FakeDebug : DebugSink {
  void ShowDebugMessage(std::string line) override { lines.insert(lines.begin(), std::move(line)); }
  std::vector<std::string> lines;  // newest first, as the window shows them
};

struct FakeWindow : MainWindow {
  explicit FakeWindow(Journal& journal) : journal(journal) {}
  void Destroy() override {
    journal.push_back("window closed");
    closed = true;
  }
  Journal& journal;
  bool closed = false;
};

struct FakeStartup : StartupServices {
  explicit FakeStartup(Journal& journal) : journal(journal) {}
  void InitCommonControls() override { journal.push_back("common controls"); }
  bool ClaimInstance() override {
    journal.push_back("instance test");
    return !anotherRunning;
  }
  void ShowSettingsWindow(std::int32_t port, const std::string&) override {
    journal.push_back("settings window " + std::to_string(port));
  }
  Journal& journal;
  bool anotherRunning = false;
};

// A cheap stand-in for PBKDF2: deterministic, different for different inputs.
struct FakeKdf : Pbkdf2Sha256 {
  Bytes Derive(std::string_view password, const Bytes& salt, std::uint32_t iterations,
               std::size_t length) const override {
    if (fails) throw std::runtime_error("no provider");
    Bytes out(length);
    std::uint64_t h = 1469598103934665603ull ^ iterations;
    auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (char c : password) mix(static_cast<std::uint8_t>(c));
    mix(0xFF);
    for (auto b : salt) mix(b);
    for (std::size_t i = 0; i < length; ++i) {
      mix(static_cast<std::uint8_t>(i));
      out[i] = static_cast<std::uint8_t>(h >> 24);
    }
    return out;
  }
  bool fails = false;
};
