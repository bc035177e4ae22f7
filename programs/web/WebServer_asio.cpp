// The only file that includes Beast: it takes most of the build's time, so
// nothing else has to be rebuilt with it.
#include "programs/web/WebServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "programs/common/HostPort.h"
#include "programs/web/ConnectionGate.h"
#include "programs/web/HttpGlue.h"
#include "programs/web/LocalAddresses.h"
#include "programs/web/WebExitCode.h"
#include "programs/web/WebLimits.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

std::uint64_t NowMs() {
  static const auto start = std::chrono::steady_clock::now() - std::chrono::hours(1);
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// The system's words for a network failure, the common ones in plain English
// whatever the system's language.
std::string Words(const boost::system::error_code& error) {
  if (error == asio::error::connection_refused) return "connection refused";
  if (error == asio::error::timed_out) return "timed out";
  if (error == asio::error::host_unreachable || error == asio::error::network_unreachable) return "unreachable";
  if (error == asio::error::connection_reset) return "connection reset";
  if (error == asio::error::eof) return "closed by the module";
  if (error == asio::error::host_not_found) return "no such host";
  if (error == asio::error::host_not_found_try_again) return "the name server did not answer";
  return error.message();
}

// The loop: after every event the bridge handled, the timer is set to its
// next deadline.
class Loop {
 public:
  explicit Loop(std::function<void(const std::string&)> printError) : timer_(io_), printError_(std::move(printError)) {}
  asio::io_context& Io() { return io_; }
  void SetBridge(Bridge* bridge) { bridge_ = bridge; }
  void OnState(std::function<void(ModuleLinkState, bool)> onState) { onState_ = std::move(onState); }
  void SetUnreachable(bool unreachable) { unreachable_ = unreachable; }

  // Runs one event's work on the bridge, then sets the timer.
  // Once the bridge has gone (at the end), events are dropped. False when
  // the work failed: the caller closes the connection it was for.
  template <typename Work>
  bool Handle(Work&& work) {
    if (!bridge_) return true;
    const bool done = Guarded("an event of a browser or the module", [&] { work(*bridge_); });
    if (onState_ && (bridge_->State() != told_ || unreachable_ != toldUnreachable_))
      onState_(*(told_ = bridge_->State()), toldUnreachable_ = unreachable_);
    Reschedule();
    return done;
  }

  // Runs work; an exception (what a peer sent broke a parse or a dump) is
  // told in one line and ends only the connection it came from.
  template <typename Work>
  bool Guarded(const std::string& what, Work&& work) {
    try {
      work();
      return true;
    } catch (const std::exception& failure) {
      printError_(what + " failed (" + failure.what() + "); its connection is closed");
    }
    return false;
  }

  void Reschedule() {
    const std::optional<std::uint64_t> deadline = bridge_->NextDeadline();
    if (deadline == scheduled_) return;
    scheduled_ = deadline;
    timer_.cancel();
    if (!deadline) return;
    const std::uint64_t now = NowMs();
    timer_.expires_after(std::chrono::milliseconds(*deadline > now ? *deadline - now : 0));
    timer_.async_wait([this](const boost::system::error_code& error) {
      if (error) return;  // cancelled for a new deadline
      scheduled_.reset();
      Handle([](Bridge& bridge) { bridge.OnTime(NowMs()); });
    });
  }

 private:
  asio::io_context io_;
  asio::steady_timer timer_;
  std::function<void(const std::string&)> printError_;
  Bridge* bridge_ = nullptr;
  std::optional<std::uint64_t> scheduled_;
  std::function<void(ModuleLinkState, bool)> onState_;
  std::optional<ModuleLinkState> told_;
  bool unreachable_ = false;
  bool toldUnreachable_ = false;
};

// The TCP connection to the module. A generation number ties every
// completion to the connection it was started for: one that finishes after
// a Disconnect is ignored.
class ModuleSocket final : public ModuleTransport {
 public:
  ModuleSocket(Loop& loop, tcp::resolver::results_type endpoints) : loop_(loop), endpoints_(std::move(endpoints)) {}

  void Connect() override {
    Disconnect();
    socket_ = std::make_unique<tcp::socket>(loop_.Io());
    const unsigned generation = generation_;
    asio::async_connect(*socket_, endpoints_,
                        [this, generation](const boost::system::error_code& error, const tcp::endpoint&) {
                          if (generation != generation_) return;
                          loop_.SetUnreachable(static_cast<bool>(error));
                          if (error) {
                            loop_.Handle([&](Bridge& bridge) { bridge.ModuleConnectFailed(NowMs(), Words(error)); });
                            return;
                          }
                          boost::system::error_code ignored;
                          socket_->set_option(tcp::no_delay(true), ignored);
                          socket_->non_blocking(true, ignored);
                          Read();
                          loop_.Handle([](Bridge& bridge) { bridge.ModuleConnected(NowMs()); });
                        });
  }

  // A command goes out at once when nothing waits before it and the socket
  // takes it whole, as it nearly always does: a write that cannot wait
  // costs Windows no completion to post and take off again. What is left
  // goes the way of the queue.
  void Send(std::string bytes) override {
    if (outgoing_.empty() && socket_) {
      boost::system::error_code error;
      const std::size_t written = socket_->write_some(asio::buffer(bytes), error);
      if (!error && written == bytes.size()) return;
      if (error && error != asio::error::would_block && error != asio::error::try_again) return;  // the read side reports the end
      bytes.erase(0, written);
    }
    outgoing_.push_back(std::move(bytes));
    if (outgoing_.size() == 1) WriteFront();
  }

  void Disconnect() override {
    ++generation_;
    outgoing_.clear();
    if (socket_) {
      boost::system::error_code ignored;
      socket_->close(ignored);
      // Completions still queued refer to it: it goes once they have run.
      retired_.push_back(std::move(socket_));
      asio::post(loop_.Io(), [this, keep = retired_.size()] {
        if (retired_.size() >= keep) retired_.erase(retired_.begin(), retired_.begin() + static_cast<long>(keep));
      });
    }
  }

 private:
  void Read() {
    const unsigned generation = generation_;
    socket_->async_read_some(asio::buffer(incoming_), [this, generation](const boost::system::error_code& error,
                                                                         std::size_t size) {
      if (generation != generation_) return;
      if (error) {
        loop_.Handle([&](Bridge& bridge) { bridge.ModuleClosed(NowMs(), Words(error)); });
        return;
      }
      loop_.Handle([&](Bridge& bridge) { bridge.ModuleReceived(NowMs(), std::string_view(incoming_.data(), size)); });
      if (generation == generation_) Read();
    });
  }

  void WriteFront() {
    const unsigned generation = generation_;
    asio::async_write(*socket_, asio::buffer(outgoing_.front()),
                      [this, generation](const boost::system::error_code& error, std::size_t) {
                        if (generation != generation_) return;
                        if (error) return;  // the read side reports the end
                        outgoing_.pop_front();
                        if (!outgoing_.empty()) WriteFront();
                      });
  }

  Loop& loop_;
  tcp::resolver::results_type endpoints_;
  std::unique_ptr<tcp::socket> socket_;
  std::vector<std::unique_ptr<tcp::socket>> retired_;
  unsigned generation_ = 0;
  std::deque<std::string> outgoing_;
  std::array<char, kModuleReadBytes> incoming_{};
};

using Request = BeastRequest;
using Response = BeastResponse;

// The browser's IP address, or "" once the socket has gone.
std::string PeerOf(const tcp::socket& socket) {
  boost::system::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  return error ? std::string() : peer.address().to_string();
}

// A browser's WebSocket. It stays alive while an operation of it is under
// way; when the last one has ended it tells the bridge it has left.
class BrowserSocket final : public BrowserSink, public std::enable_shared_from_this<BrowserSocket> {
 public:
  BrowserSocket(Loop& loop, beast::tcp_stream stream, std::string peer)
      : loop_(loop), ws_(std::move(stream)), peer_(std::move(peer)), silence_(ws_.get_executor()) {}
  ~BrowserSocket() override {
    if (id_) loop_.Handle([id = id_](Bridge& bridge) { bridge.BrowserLeft(id); });
  }

  void Start(Request request) {
    request_ = std::move(request);
    const HttpRequest asked = ToBridge(request_, peer_);
    Bridge::Admission admission;
    if (!loop_.Handle([&](Bridge& bridge) { admission = bridge.Admit(asked, *this, NowMs()); })) return Drop();
    if (admission.refusal) {
      Refuse(*admission.refusal);
      return;
    }
    id_ = admission.browser;
    beast::get_lowest_layer(ws_).expires_never();
    // Beast's own idle timeout would set its timer again at every message
    // read; the silence is watched by WatchSilence instead.
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { heard_ = true; });
    ws_.read_message_max(kMaxWebSocketMessageBytes);
    ws_.text(true);
    // Each message in one frame: one send per browser, however long the text.
    ws_.auto_fragment(false);
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(asio::socket_base::send_buffer_size(kBrowserSendBufferBytes),
                                                     ignored);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      for (const auto& [name, value] : Bridge::CommonHeaders()) response.set(name, value);
    }));
    ws_.async_accept(request_, [self = shared_from_this()](const beast::error_code& error) {
      if (error) return self->Drop();
      self->accepted_ = true;
      if (self->pending_) self->WriteNow(std::move(self->pending_));
      self->Read();
      self->WatchSilence();
    });
  }

  void Write(Message message) override {
    if (!accepted_) {
      pending_ = std::move(message);
      return;
    }
    WriteNow(std::move(message));
  }

  // At once and for good: without lingering, Wine would keep a socket with
  // unsent bytes established for minutes, and the kernel its send queue;
  // and while a send of it is pending, Wine closes nothing until that send
  // is cancelled.
  void Drop() override {
    beast::error_code ignored;
    tcp::socket& socket = beast::get_lowest_layer(ws_).socket();
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.cancel(ignored);
    socket.close(ignored);
  }

 private:
  void Refuse(const HttpResponse& refusal) {
    auto response = std::make_shared<Response>(FromBridge(refusal, request_.version(), false, false));
    http::async_write(ws_.next_layer(), *response,
                      [self = shared_from_this(), response](const beast::error_code&, std::size_t) {
                        beast::error_code ignored;
                        self->ws_.next_layer().socket().shutdown(tcp::socket::shutdown_send, ignored);
                      });
  }

  void WriteNow(Message message) {
    writing_ = std::move(message);
    ws_.async_write(asio::buffer(*writing_), [self = shared_from_this()](const beast::error_code& error, std::size_t) {
      self->writing_.reset();
      if (error) return self->Drop();
      if (!self->loop_.Handle([&](Bridge& bridge) { bridge.BrowserWritten(self->id_); })) self->Drop();
    });
  }

  // One timer set once a period, not once a message: a browser heard from
  // in the period stays, a silent one is pinged, and one silent since the
  // ping is dropped. The timer holds no reference: a browser that has gone
  // is not kept for it.
  void WatchSilence() {
    silence_.expires_after(std::chrono::milliseconds(kWebSocketIdleMs / 2));
    silence_.async_wait([weak = weak_from_this()](const beast::error_code& error) {
      const std::shared_ptr<BrowserSocket> self = weak.lock();
      if (error || !self) return;
      if (self->heard_) {
        self->heard_ = false;
        self->pinged_ = false;
      } else if (self->pinged_) {
        return self->Drop();
      } else {
        self->pinged_ = true;
        self->ws_.async_ping({}, [self](const beast::error_code&) {});
      }
      self->WatchSilence();
    });
  }

  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](const beast::error_code& error, std::size_t) {
      if (error) return self->Drop();
      self->heard_ = true;
      std::string message = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (self->ws_.got_text() &&
          !self->loop_.Handle([&](Bridge& bridge) { bridge.BrowserMessage(self->id_, message, NowMs()); }))
        return self->Drop();
      self->Read();
    });
  }

  Loop& loop_;
  websocket::stream<beast::tcp_stream> ws_;
  std::string peer_;
  beast::flat_buffer buffer_;
  Request request_;
  BrowserHub::Id id_ = 0;
  bool accepted_ = false;
  Message pending_;
  Message writing_;
  asio::steady_timer silence_;
  bool heard_ = false;   // a message or a control frame since the last check
  bool pinged_ = false;  // the last check found it silent
};

// One browser's HTTP connection, request after request, until it becomes a
// WebSocket or closes. The gate holds its slot until it goes.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(Loop& loop, tcp::socket socket, std::string peer, ConnectionGate& gate, ConnectionGate::Id id)
      : loop_(loop), stream_(std::move(socket)), peer_(std::move(peer)), gate_(gate), id_(id) {}
  ~HttpConnection() { gate_.Close(id_); }

  // The first request: its head within the short deadline.
  void Start() { ReadHead(kRequestHeadTimeoutMs); }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

 private:
  void ReadHead(std::uint32_t timeoutMs) {
    parser_.emplace();
    BoundRequest(*parser_);
    stream_.expires_after(std::chrono::milliseconds(timeoutMs));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](const beast::error_code& error, std::size_t) {
                              self->gate_.SetIdle(self->id_, false);
                              if (error) return self->Failed(error);
                              self->stream_.expires_after(std::chrono::milliseconds(kHttpRequestTimeoutMs));
                              http::async_read(self->stream_, self->buffer_, *self->parser_,
                                               [self](const beast::error_code& error, std::size_t) {
                                                 if (error) return self->Failed(error);
                                                 if (!self->loop_.Guarded("a request from " + self->peer_,
                                                                          [&] { self->OnRequest(); }))
                                                   self->Close();
                                               });
                            });
  }

  void Failed(const beast::error_code& error) {
    if (const std::optional<HttpResponse> answer = ReadFailureAnswer(error))
      return Write(FromBridge(*answer, 11, false, false));
    Close();
  }

  void OnRequest() {
    Request request = parser_->release();
    if (websocket::is_upgrade(request)) {
      stream_.expires_never();
      auto browser = std::make_shared<BrowserSocket>(loop_, std::move(stream_), peer_);
      // Bytes read past the request belong to the WebSocket; a browser sends
      // none before the handshake's answer.
      browser->Start(std::move(request));
      return;
    }
    Response response;
    if (!loop_.Handle([&](Bridge& bridge) { response = Answer(bridge, request, peer_, NowMs()); })) return Close();
    Write(std::move(response));
  }

  void Write(Response answer) {
    auto response = std::make_shared<Response>(std::move(answer));
    stream_.expires_after(std::chrono::milliseconds(kHttpRequestTimeoutMs));
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](const beast::error_code& error, std::size_t) {
                        if (error || !response->keep_alive()) return self->Close();
                        self->gate_.SetIdle(self->id_, true);
                        self->ReadHead(kIdleConnectionMs);
                      });
  }

  Loop& loop_;
  beast::tcp_stream stream_;
  std::string peer_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  ConnectionGate& gate_;
  ConnectionGate::Id id_;
};

class Listener {
 public:
  Listener(Loop& loop, tcp::acceptor acceptor) : loop_(loop), acceptor_(std::move(acceptor)) {}

  void Accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
      if (!error) loop_.Guarded("a new connection", [&] { Admit(std::move(socket)); });
      Accept();
    });
  }

 private:
  void Admit(tcp::socket socket) {
    std::string peer = PeerOf(socket);
    const ConnectionGate::Admission admission = gate_.Open(peer);
    if (admission.closeIdle) {
      if (const std::shared_ptr<HttpConnection> idle = connections_[*admission.closeIdle].lock()) idle->Close();
      connections_.erase(*admission.closeIdle);
    }
    if (!admission.admitted) {
      boost::system::error_code ignored;
      socket.close(ignored);
      return;
    }
    // Answers and pushed texts are small and each is due at once.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto connection = std::make_shared<HttpConnection>(loop_, std::move(socket), std::move(peer), gate_,
                                                       *admission.admitted);
    for (auto known = connections_.begin(); known != connections_.end();)
      known = known->second.expired() ? connections_.erase(known) : std::next(known);
    connections_[*admission.admitted] = connection;
    connection->Start();
  }

  Loop& loop_;
  tcp::acceptor acceptor_;
  ConnectionGate gate_;
  // To close an idle one when the gate says so; they own themselves.
  std::map<ConnectionGate::Id, std::weak_ptr<HttpConnection>> connections_;
};

// This PC's names a browser may use in the page's address: its host name,
// that name in the local network's multicast DNS (NAME.local) and its full
// DNS name.
std::vector<std::string> OwnHostNames(asio::io_context& io) {
  std::vector<std::string> names;
  boost::system::error_code error;
  const std::string name = asio::ip::host_name(error);
  if (error || name.empty()) return names;
  names.push_back(name);
  names.push_back(name + ".local");
  tcp::resolver resolver(io);
  const tcp::resolver::results_type found =
      resolver.resolve(name, "", tcp::resolver::canonical_name | tcp::resolver::numeric_service, error);
  if (!error)
    for (const auto& entry : found)
      if (std::find(names.begin(), names.end(), entry.host_name()) == names.end()) names.push_back(entry.host_name());
  return names;
}

}  // namespace

void ServerStopper::Stop() {
  const std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  if (stopLoop_) stopLoop_();
}

int RunWebServer(const ServerSetup& server, BridgeSetup bridgeSetup, const RandomSource& random,
                 const Pbkdf2Sha256& kdf, ServerStopper* stopper) {
  Loop loop(server.printError);
  const std::string module = HostPortText(server.moduleHost, server.modulePort);
  boost::system::error_code error;
  tcp::resolver resolver(loop.Io());
  tcp::resolver::results_type endpoints =
      resolver.resolve(server.moduleHost, std::to_string(server.modulePort), error);
  if (error || endpoints.empty()) {
    server.printError("cannot find the module's host \"" + server.moduleHost + "\" (" + Words(error) +
                      "): is the name right? --module 127.0.0.1:7620 when Taveno runs on this PC");
    return kWebExitHostNotFound;
  }

  const std::string listening = HostPortText(server.listenAddress, server.listenPort);
  const asio::ip::address address = asio::ip::make_address(server.listenAddress, error);
  if (error) {
    server.printError("cannot listen on " + listening + ": give an IP address of this PC, such as 0.0.0.0 for all");
    return kWebExitCannotListen;
  }
  tcp::acceptor acceptor(loop.Io());
  const tcp::endpoint endpoint(address, server.listenPort);
  acceptor.open(endpoint.protocol(), error);
#ifndef _WIN32
  // On Windows this option would let a second program take the port.
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    std::string why = error.message();
    if (error == asio::error::address_in_use)
      why = "the port is in use (does taveno-web run already?); choose another with --listen";
    else if (error == boost::system::errc::address_not_available)
      why = "it is not an address of this PC";
    else if (error == asio::error::access_denied)
      why = "not allowed (ports below 1024 need rights)";
    server.printError("cannot listen on " + listening + ": " + why);
    return kWebExitCannotListen;
  }

  ModuleSocket moduleSocket(loop, endpoints);
  bridgeSetup.module = module;
  for (std::string& name : OwnHostNames(loop.Io())) bridgeSetup.hostNames.push_back(std::move(name));
  Bridge bridge(moduleSocket, random, kdf, std::move(bridgeSetup));
  loop.SetBridge(&bridge);
  Listener listener(loop, std::move(acceptor));
  listener.Accept();

  for (const std::string& url : BrowserUrls(server.listenAddress, server.listenPort)) server.print("open " + url);
  loop.OnState(server.onState);
  loop.Handle([](Bridge& b) { b.Start(NowMs()); });

  asio::signal_set signals(loop.Io());
  if (server.stopOnSignals) {
    signals.add(SIGINT);
    signals.add(SIGTERM);
    signals.async_wait([&](const boost::system::error_code& failed, int) {
      if (failed) return;
      server.print(bridge.State() == ModuleLinkState::kConnected ? "stopped; the module is free for another client"
                                                             : "stopped");
      loop.Io().stop();
    });
  }
  if (stopper) {
    const std::lock_guard<std::mutex> lock(stopper->mutex_);
    if (stopper->stopped_) loop.Io().stop();
    stopper->stopLoop_ = [&loop] { loop.Io().stop(); };
  }
  // What a handler let escape ends that handler only; the loop goes on.
  while (!loop.Io().stopped())
    loop.Guarded("a handler", [&] { loop.Io().run(); });
  if (stopper) {
    const std::lock_guard<std::mutex> lock(stopper->mutex_);
    stopper->stopLoop_ = nullptr;
  }
  loop.SetBridge(nullptr);  // sockets still held by the loop go without it
  return kWebExitStopped;
}
