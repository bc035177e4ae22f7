// Winsock1 against real clients: blocking Winsock sockets in this process,
// while the test pumps the endpoint's window messages.
#include <winsock2.h>
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/Limits.h"
#include "platform/EventPump_win32.h"
#include "platform/TcpEndpoint_win32.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr std::int32_t kFirstTestPort = 21000;
constexpr std::int32_t kLastTestPort = 21999;

// Dispatches messages until done() holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, ULONGLONG timeoutMs = 10'000) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 10)),
                              QS_ALLINPUT);
  }
}

// For checks that something does not happen: every message already posted
// to this thread, the endpoint's notices and its own deferred events
// included, is dispatched, and what those post in turn, until a marker posted
// behind them comes out of the queue. No wait on the clock.
void DispatchWhatWaits() {
  constexpr UINT kMarker = WM_APP + 0x7A;
  for (int round = 0; round < 3; ++round) {  // what the handlers posted, and what that posted
    PostThreadMessageA(GetCurrentThreadId(), kMarker, 0, 0);
    for (bool seen = false; !seen;) {
      MSG msg;
      if (!GetMessageA(&msg, nullptr, 0, 0)) return;
      if (msg.hwnd == nullptr && msg.message == kMarker) {
        seen = true;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

// Bytes whose order shows: no two 256-byte blocks are alike.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i ^ (i >> 8) ^ (i >> 16));
  return bytes;
}

struct WinsockSession {
  WinsockSession() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockSession() { WSACleanup(); }
};

// A plain blocking client, as a remote client would be.
class Client {
 public:
  // A small receive buffer makes the endpoint queue what it sends.
  explicit Client(int receiveBuffer = 0) : socket_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    if (receiveBuffer > 0)
      setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                 sizeof receiveBuffer);
    const DWORD timeoutMs = 10'000;  // no receive waits for ever
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // 0 when connected, else the Winsock error.
  int Connect(std::int32_t port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
               ? 0
               : WSAGetLastError();
  }
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const int sent = send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  // Up to count bytes; fewer when the connection ends or nothing comes for a while.
  std::string Receive(std::size_t count, std::size_t piece = 64 * 1024) {
    std::string bytes;
    std::vector<char> buffer(piece);
    while (bytes.size() < count) {
      const int got = recv(socket_, buffer.data(), static_cast<int>(std::min(piece, count - bytes.size())), 0);
      if (got <= 0) break;
      bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // True when the other side has closed; false when nothing came in time.
  bool SeesTheEnd() {
    char byte;
    return recv(socket_, &byte, 1, 0) == 0;
  }
  void ShutdownSending() { shutdown(socket_, SD_SEND); }
  void Close() {
    if (socket_ != INVALID_SOCKET) closesocket(std::exchange(socket_, INVALID_SOCKET));
  }
  // Closes with a reset instead of an orderly close.
  void Abort() {
    const linger abortive = {1, 0};
    setsockopt(socket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
    Close();
  }

 private:
  SOCKET socket_;
};

// Uses the endpoint the way the client link does: on a request it closes the
// endpoint and accepts; it keeps the bytes of every arrival; when the
// connection ends it closes and listens again.
struct FakeModule : ClientEndpointEvents {
  void Winsock1_ConnectionRequest(RequestId request) override {
    Note("request");
    if (!takeOver) return;
    endpoint->Close();
    endpoint->Accept(request);
    accepted = request;
  }
  void Winsock1_DataArrival(SocketId connection, std::string bytes) override {
    EXPECT_EQ(connection, accepted) << "data for another connection";
    EXPECT_FALSE(bytes.empty()) << "an arrival without bytes";
    ++arrivals;
    Note("data");
    largestRead = std::max(largestRead, bytes.size());
    received += bytes;
    // As a pause after a wrong password: nothing more until Thaw.
    if (freezeOnArrival) endpoint->Freeze();
    // As after each reply: other events run nested here.
    if (pumping) pump.RunOnePass();
  }
  void Winsock1_Close(SocketId connection) override {
    EXPECT_EQ(connection, accepted) << "the close of another connection";
    Note("close");
    Relisten();
  }
  void Winsock1_Error(SocketId, int number) override {
    Note("error " + std::to_string(number));
    Relisten();
  }

  // Several arrivals in a row are one entry: how a transfer is cut up is the
  // network's business.
  void Note(const std::string& event) {
    stateInEvent = endpoint->State();
    if (event == "data" && !journal.empty() && journal.back() == "data") return;
    journal.push_back(event);
  }
  void Relisten() {
    if (!relisten) return;
    endpoint->Close();
    endpoint->Listen();
  }
  bool Ended() const {
    return std::any_of(journal.begin(), journal.end(),
                       [](const std::string& event) { return event == "close" || event.rfind("error", 0) == 0; });
  }

  TcpEndpoint* endpoint = nullptr;
  SocketId accepted = 0;
  bool takeOver = true;
  bool freezeOnArrival = false;
  bool relisten = true;
  bool pumping = false;
  EventPumpWin32 pump;
  std::vector<std::string> journal;
  std::string received;
  std::size_t largestRead = 0;
  int arrivals = 0;
  int stateInEvent = -1;
};

// Listens on a port of the test range that the endpoint can open. Each
// process starts its search elsewhere, so that test runs side by side do not
// take each other's port in the moment one listens again.
std::int32_t ListenInTestRange(TcpEndpoint& endpoint) {
  const std::int32_t size = kLastTestPort - kFirstTestPort + 1;
  const auto start = static_cast<std::int32_t>(GetCurrentProcessId() % size);
  for (std::int32_t i = 0; i < size; ++i) {
    const std::int32_t port = kFirstTestPort + (start + i) % size;
    endpoint.SetLocalPort(port);
    if (endpoint.Listen().Listening()) return port;
  }
  return 0;
}

class TcpEndpointTest : public testing::Test {
 protected:
  void SetUp() override {
    module.endpoint = &endpoint;
    endpoint.RaiseEventsTo(module);
    port = ListenInTestRange(endpoint);
    ASSERT_NE(port, 0) << "no free port in the test range";
  }

  // Connects the client and waits until the module has taken it over.
  void Connect(Client& client) {
    ASSERT_EQ(client.Connect(port), 0);
    ASSERT_TRUE(PumpUntil([&] { return endpoint.State() == kStateConnected; }));
  }

  WinsockSession winsock;
  FakeModule module;
  TcpEndpoint endpoint{GetModuleHandleA(nullptr)};
  std::int32_t port = 0;
};

TEST_F(TcpEndpointTest, StateFollowsTheLifeCycle) {
  module.relisten = false;
  EXPECT_EQ(endpoint.State(), kStateListening);
  EXPECT_EQ(endpoint.RemoteHostIP(), "");

  Client client;
  module.takeOver = false;
  ASSERT_EQ(client.Connect(port), 0);
  ASSERT_TRUE(PumpUntil([&] { return !module.journal.empty(); }));
  EXPECT_EQ(module.stateInEvent, kStateListening) << "while a request is announced";
  module.takeOver = true;
  Client second;
  ASSERT_EQ(second.Connect(port), 0);
  ASSERT_TRUE(PumpUntil([&] { return endpoint.State() == kStateConnected; }));
  EXPECT_EQ(endpoint.RemoteHostIP(), "127.0.0.1");

  second.Close();
  ASSERT_TRUE(PumpUntil([&] { return module.Ended(); }));
  EXPECT_EQ(module.stateInEvent, kStateClosed) << "in the Close event";
  EXPECT_EQ(endpoint.RemoteHostIP(), "");
  endpoint.Close();
  EXPECT_EQ(endpoint.State(), kStateClosed);
  // A closed endpoint listens again on the same port at once.
  EXPECT_TRUE(endpoint.Listen().Listening());
  EXPECT_EQ(endpoint.State(), kStateListening);

}

TEST(TcpEndpoint, ListenSaysWhyAPortCannotBeOpened) {
  FakeModule module;
  TcpEndpoint endpoint{GetModuleHandleA(nullptr)};
  endpoint.RaiseEventsTo(module);
  module.endpoint = &endpoint;
  for (const std::int32_t port : {0, -1, 65536, 70000}) {
    endpoint.SetLocalPort(port);
    const ListenResult result = endpoint.Listen();
    EXPECT_EQ(result.failure, ListenFailure::NotATcpPort) << port;
    EXPECT_EQ(result.listener, 0) << port;
    EXPECT_EQ(endpoint.State(), kStateClosed) << port;
  }

  // A port that another socket listens on.
  TcpEndpoint holder{GetModuleHandleA(nullptr)};
  holder.RaiseEventsTo(module);
  const std::int32_t held = ListenInTestRange(holder);
  ASSERT_NE(held, 0);
  endpoint.SetLocalPort(held);
  const ListenResult taken = endpoint.Listen();
  EXPECT_EQ(taken.failure, ListenFailure::PortInUse);
  EXPECT_EQ(taken.winsockError, WSAEADDRINUSE);
  EXPECT_EQ(endpoint.State(), kStateClosed);
  holder.Close();
  const ListenResult freed = endpoint.Listen();
  EXPECT_TRUE(freed.Listening()) << "once the other has let go";
  EXPECT_NE(freed.listener, 0);
}

TEST_F(TcpEndpointTest, CarriesEveryByteBothWays) {
  Client client;
  Connect(client);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a word", "hello"},
      {"every byte value", AllByteValues()},
      {"zero bytes and the frame bytes", std::string("\0\2\3\0\3\2", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    module.received.clear();
    ASSERT_TRUE(client.Send(c.bytes));
    ASSERT_TRUE(PumpUntil([&] { return module.received.size() >= c.bytes.size(); }));
    EXPECT_EQ(module.received, c.bytes);
    endpoint.SendData(c.bytes);
    EXPECT_EQ(client.Receive(c.bytes.size()), c.bytes);
  }
}

TEST_F(TcpEndpointTest, BytesSentBeforeTheTakeOverArrive) {
  Client client;
  ASSERT_EQ(client.Connect(port), 0);
  ASSERT_TRUE(client.Send("early"));
  ASSERT_TRUE(PumpUntil([&] { return module.received.size() >= 5; }));
  EXPECT_EQ(module.received, "early");
}

TEST_F(TcpEndpointTest, SendsAFullQueueToASlowReaderWhole) {
  Client client(4096);
  Connect(client);
  // As much as the queue may hold: more than the network takes at once, so
  // the endpoint queues part of it, but never too much.
  const std::string bytes = Pattern(kMaxSendQueueBytes);
  // In frame-sized pieces, as the module sends; the reader starts after.
  for (std::size_t at = 0; at < bytes.size(); at += kMaxPayload)
    endpoint.SendData(std::string_view(bytes).substr(at, kMaxPayload));

  std::string got;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    got = client.Receive(bytes.size(), 1024);
    done = true;
  });
  const bool finished = PumpUntil([&] { return done.load(); }, 30'000);
  if (!finished) client.Abort();  // ends the reader's receive
  reader.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes) << "bytes lost or out of order";
  EXPECT_THAT(module.journal, ElementsAre("request"));
}

TEST_F(TcpEndpointTest, ReadsAMebibyteInBoundedPieces) {
  Client client;
  Connect(client);
  const std::string bytes = Pattern(1 << 20);
  std::thread writer([&] {
    client.Send(bytes);
    client.ShutdownSending();
  });
  const bool finished = PumpUntil([&] { return module.Ended(); }, 30'000);
  writer.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(module.received.size(), bytes.size());
  EXPECT_TRUE(module.received == bytes) << "bytes lost or out of order";
  EXPECT_LE(module.largestRead, kMaxReadPerArrival);
  EXPECT_THAT(module.journal, ElementsAre("request", "data", "close"));
}

TEST_F(TcpEndpointTest, AFrozenConnectionIsNotReadUntilItThaws) {
  Client client;
  Connect(client);
  endpoint.Freeze();
  ASSERT_TRUE(client.Send("waiting"));
  DispatchWhatWaits();
  EXPECT_EQ(module.arrivals, 0) << "read while frozen";
  endpoint.Thaw();
  ASSERT_TRUE(PumpUntil([&] { return module.received.size() >= 7; }));
  EXPECT_EQ(module.received, "waiting");
  EXPECT_EQ(module.arrivals, 1);
}

// Frozen inside an arrival, as the module pauses after a wrong password; more
// than one arrival may bring comes meanwhile. After Thaw all of it comes, in
// order, in bounded pieces.
TEST_F(TcpEndpointTest, AConnectionFrozenInAnArrivalGetsEverythingAfterThaw) {
  module.freezeOnArrival = true;
  Client client;
  Connect(client);
  const std::string bytes = Pattern(kMaxReadPerArrival + 100'000);
  ASSERT_TRUE(client.Send(std::string_view(bytes).substr(0, 1000)));
  ASSERT_TRUE(PumpUntil([&] { return module.arrivals > 0; }));
  ASSERT_TRUE(client.Send(std::string_view(bytes).substr(1000)));
  DispatchWhatWaits();
  EXPECT_EQ(module.arrivals, 1) << "read while frozen";

  module.freezeOnArrival = false;
  endpoint.Thaw();
  ASSERT_TRUE(PumpUntil([&] { return module.received.size() >= bytes.size(); }));
  EXPECT_TRUE(module.received == bytes) << module.received.size() << " bytes, or out of order";
  EXPECT_LE(module.largestRead, kMaxReadPerArrival);
}

// A client that goes while its connection is frozen is told of at once, so
// it does not hold the one slot until the pause ends; what it sent goes with
// it. Also when it sent more than the endpoint holds for a frozen reader.
TEST_F(TcpEndpointTest, AFrozenConnectionThatClosesIsReportedAtOnce) {
  for (const std::size_t size : {std::size_t{10}, kMaxReadPerArrival + 100'000}) {
    SCOPED_TRACE(size);
    module.journal.clear();
    module.received.clear();
    Client client;
    Connect(client);
    endpoint.Freeze();
    ASSERT_TRUE(client.Send(Pattern(size)));
    client.Close();
    if (size > kMaxReadPerArrival) {
      // Past what it holds the endpoint stops reading, and Winsock tells of
      // no close while bytes wait unread: Thaw lets the rest in.
      DispatchWhatWaits();
      endpoint.Thaw();
    }
    ASSERT_TRUE(PumpUntil([&] { return module.Ended(); }));
    DispatchWhatWaits();
    if (size > kMaxReadPerArrival) {
      EXPECT_THAT(module.journal, ElementsAre("request", "data", "close"));
      EXPECT_TRUE(module.received == Pattern(size)) << module.received.size() << " bytes, or out of order";
    } else {
      EXPECT_THAT(module.journal, ElementsAre("request", "close"));
      EXPECT_EQ(module.received, "");
    }
    EXPECT_EQ(endpoint.State(), kStateListening);
  }
}

TEST_F(TcpEndpointTest, ASecondClientIsRefusedWhileOneIsConnected) {
  Client first;
  Connect(first);
  Client second;
  EXPECT_EQ(second.Connect(port), WSAECONNREFUSED);

  first.Close();
  ASSERT_TRUE(PumpUntil([&] { return module.Ended(); }));
  EXPECT_EQ(endpoint.State(), kStateListening) << "the module listens again";
  Client third;
  Connect(third);
  EXPECT_THAT(module.journal, ElementsAre("request", "close", "request"));
}

TEST_F(TcpEndpointTest, ARequestNotTakenOverIsClosed) {
  module.takeOver = false;
  Client client;
  ASSERT_EQ(client.Connect(port), 0);
  ASSERT_TRUE(PumpUntil([&] { return !module.journal.empty(); }));
  EXPECT_TRUE(client.SeesTheEnd());
  EXPECT_EQ(endpoint.State(), kStateListening);
}

// However the client goes, the module hears of it once, after its last bytes.
TEST_F(TcpEndpointTest, APeerThatGoesIsReportedOnceAfterItsLastBytes) {
  const struct {
    const char* name;
    std::string lastBytes;
    bool beforeTakeOver;  // all of it happens before the endpoint takes the client over
    bool pumping;         // the module runs the event loop inside its handler
    std::vector<std::string> journal;
  } cases[] = {
      {"closes at once", "", true, false, {"request", "close"}},
      {"sends and closes at once", "last words", true, false, {"request", "data", "close"}},
      {"closes when connected", "", false, false, {"request", "close"}},
      {"sends much and closes", Pattern(300 * 1024), false, false, {"request", "data", "close"}},
      {"sends much and closes to a module that pumps", Pattern(300 * 1024), false, true,
       {"request", "data", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    module.journal.clear();
    module.received.clear();
    module.pumping = c.pumping;
    Client client;
    if (c.beforeTakeOver)
      ASSERT_EQ(client.Connect(port), 0);
    else
      Connect(client);
    ASSERT_TRUE(client.Send(c.lastBytes));
    client.Close();
    ASSERT_TRUE(PumpUntil([&] { return module.Ended(); }));
    DispatchWhatWaits();
    EXPECT_EQ(module.journal, c.journal);
    EXPECT_TRUE(module.received == c.lastBytes) << module.received.size() << " bytes";
    EXPECT_EQ(endpoint.State(), kStateListening);
  }
}

TEST_F(TcpEndpointTest, NoEventsComeAfterClose) {
  Client client;
  Connect(client);
  ASSERT_TRUE(client.Send("unread"));
  client.Close();
  // A notice waits in the queue, not yet dispatched, when the module closes.
  ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 5'000, QS_POSTMESSAGE), WAIT_OBJECT_0);
  endpoint.Close();
  DispatchWhatWaits();
  EXPECT_THAT(module.journal, ElementsAre("request"));
}

TEST_F(TcpEndpointTest, AClientThatStopsReadingIsDisconnectedLater) {
  Client client(4096);
  Connect(client);
  const std::string piece = Pattern(kMaxPayload);
  std::size_t sent = 0;
  while (endpoint.State() == kStateConnected && sent < 64 * kMaxSendQueueBytes) {
    endpoint.SendData(piece);
    sent += piece.size();
  }
  EXPECT_NE(endpoint.State(), kStateConnected);
  EXPECT_GT(sent, kMaxSendQueueBytes);
  EXPECT_THAT(module.journal, ElementsAre("request")) << "no event from inside SendData";
  endpoint.SendData(piece);  // no connection: nothing happens

  ASSERT_TRUE(PumpUntil([&] { return module.Ended(); }));
  DispatchWhatWaits();
  EXPECT_THAT(module.journal, ElementsAre("request", "close"));
  EXPECT_EQ(endpoint.State(), kStateListening);
}

TEST_F(TcpEndpointTest, ADisconnectCancelledByCloseRaisesNothing) {
  Client client(4096);
  Connect(client);
  const std::string piece = Pattern(kMaxPayload);
  for (std::size_t sent = 0; endpoint.State() == kStateConnected && sent < 64 * kMaxSendQueueBytes;
       sent += piece.size())
    endpoint.SendData(piece);
  endpoint.Close();
  DispatchWhatWaits();
  EXPECT_THAT(module.journal, ElementsAre("request"));
}

TEST_F(TcpEndpointTest, SendDataAfterThePeerVanishedIsHarmless) {
  Client client;
  Connect(client);
  client.Abort();
  // Until the endpoint finds out; the notice of the reset waits unpumped.
  const ULONGLONG end = GetTickCount64() + 5'000;
  while (endpoint.State() == kStateConnected && GetTickCount64() < end) {
    endpoint.SendData("into the void");
    Sleep(1);
  }
  EXPECT_EQ(endpoint.State(), kStateError);
  EXPECT_THAT(module.journal, ElementsAre("request")) << "no event from inside SendData";
  ASSERT_TRUE(PumpUntil([&] { return module.Ended(); }));
  DispatchWhatWaits();
  EXPECT_THAT(module.journal, ElementsAre("request", "error 10054")) << "the end is reported once";
  EXPECT_EQ(module.stateInEvent, kStateError);
}

TEST(TcpEndpoint, SendDataWithoutAConnectionDoesNothing) {
  FakeModule module;
  TcpEndpoint endpoint{GetModuleHandleA(nullptr)};
  endpoint.RaiseEventsTo(module);
  module.endpoint = &endpoint;
  endpoint.SendData("nobody");
  endpoint.Thaw();
  ASSERT_NE(ListenInTestRange(endpoint), 0);
  endpoint.SendData("nobody");
  endpoint.Freeze();
  endpoint.Thaw();
  DispatchWhatWaits();
  EXPECT_THAT(module.journal, IsEmpty());
  EXPECT_EQ(endpoint.State(), kStateListening);
}

}  // namespace
