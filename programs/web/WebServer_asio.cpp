// The only file that includes Beast: it takes most of the build's time, so
// nothing else has to be rebuilt with it.
#include "programs/web/WebServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <chrono>
#include <csignal>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "programs/common/HostPort.h"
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
  Loop() : timer_(io_) {}
  asio::io_context& Io() { return io_; }
  void SetBridge(Bridge* bridge) { bridge_ = bridge; }
  Bridge& TheBridge() { return *bridge_; }
  void OnState(std::function<void(ModuleState, bool)> onState) { onState_ = std::move(onState); }
  void SetUnreachable(bool unreachable) { unreachable_ = unreachable; }

  // Runs one event's work on the bridge, then sets the timer.
  // Once the bridge has gone (at the end), events are dropped.
  template <typename Work>
  void Handle(Work&& work) {
    if (!bridge_) return;
    work(*bridge_);
    if (onState_ && (bridge_->State() != told_ || unreachable_ != toldUnreachable_))
      onState_(*(told_ = bridge_->State()), toldUnreachable_ = unreachable_);
    Reschedule();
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
  Bridge* bridge_ = nullptr;
  std::optional<std::uint64_t> scheduled_;
  std::function<void(ModuleState, bool)> onState_;
  std::optional<ModuleState> told_;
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
                          Read();
                          loop_.Handle([](Bridge& bridge) { bridge.ModuleConnected(NowMs()); });
                        });
  }

  void Send(std::string bytes) override {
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
  std::array<char, 64 << 10> incoming_{};
};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

HttpRequest ToBridge(const Request& request, const tcp::socket& socket) {
  HttpRequest out;
  out.method = std::string(request.method_string());
  out.target = std::string(request.target());
  out.host = std::string(request[http::field::host]);
  if (const auto origin = request.find(http::field::origin); origin != request.end())
    out.origin = std::string(origin->value());
  for (auto cookie = request.find(http::field::cookie); cookie != request.end() && cookie->name() == http::field::cookie;
       ++cookie) {
    if (!out.cookie.empty()) out.cookie += "; ";
    out.cookie += std::string(cookie->value());
  }
  out.body = request.body();
  boost::system::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  if (!error) out.peer = peer.address().to_string();
  out.upgrade = websocket::is_upgrade(request);
  return out;
}

Response FromBridge(const HttpResponse& answer, unsigned version, bool keepAlive, bool head) {
  Response response{static_cast<http::status>(answer.status), version};
  for (const auto& [name, value] : Bridge::CommonHeaders()) response.set(name, value);
  bool cacheSet = false;
  for (const auto& [name, value] : answer.headers) {
    response.insert(name, value);
    cacheSet = cacheSet || name == "Cache-Control";
  }
  if (!cacheSet) response.set(http::field::cache_control, "no-store");
  if (!answer.contentType.empty()) response.set(http::field::content_type, answer.contentType);
  response.body() = answer.body;
  response.keep_alive(keepAlive);
  response.prepare_payload();
  if (head) response.body().clear();
  return response;
}

HttpResponse JsonError(int status, const std::string& error) {
  HttpResponse answer;
  answer.status = status;
  answer.contentType = "application/json";
  std::string escaped;
  for (const char c : error) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
  answer.body = "{\"error\":\"" + escaped + "\"}";
  return answer;
}

// A browser's WebSocket. It stays alive while an operation of it is under
// way; when the last one has ended it tells the bridge it has left.
class BrowserSocket final : public BrowserSink, public std::enable_shared_from_this<BrowserSocket> {
 public:
  BrowserSocket(Loop& loop, beast::tcp_stream stream) : loop_(loop), ws_(std::move(stream)) {}
  ~BrowserSocket() override {
    if (id_) loop_.Handle([id = id_](Bridge& bridge) { bridge.BrowserLeft(id); });
  }

  void Start(Request request) {
    request_ = std::move(request);
    const HttpRequest asked = ToBridge(request_, beast::get_lowest_layer(ws_).socket());
    Bridge::Admission admission;
    loop_.Handle([&](Bridge& bridge) { admission = bridge.Admit(asked, *this, NowMs()); });
    if (admission.refusal) {
      Refuse(*admission.refusal);
      return;
    }
    id_ = admission.browser;
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    // A phone that sleeps or leaves the network stops answering pings.
    timeouts.idle_timeout = std::chrono::seconds(60);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(kMaxWebSocketMessageBytes);
    ws_.text(true);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      for (const auto& [name, value] : Bridge::CommonHeaders()) response.set(name, value);
    }));
    ws_.async_accept(request_, [self = shared_from_this()](const beast::error_code& error) {
      if (error) return self->Drop();
      self->accepted_ = true;
      if (self->pending_) self->WriteNow(std::move(self->pending_));
      self->Read();
    });
  }

  void Write(Message message) override {
    if (!accepted_) {
      pending_ = std::move(message);
      return;
    }
    WriteNow(std::move(message));
  }

  void Drop() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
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
      self->loop_.Handle([&](Bridge& bridge) { bridge.BrowserWritten(self->id_); });
    });
  }

  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](const beast::error_code& error, std::size_t) {
      if (error) return self->Drop();
      std::string message = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (self->ws_.got_text())
        self->loop_.Handle([&](Bridge& bridge) { bridge.BrowserMessage(self->id_, message, NowMs()); });
      self->Read();
    });
  }

  Loop& loop_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  Request request_;
  BrowserHub::Id id_ = 0;
  bool accepted_ = false;
  Message pending_;
  Message writing_;
};

// One browser's HTTP connection, request after request, until it becomes a
// WebSocket or closes.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(Loop& loop, tcp::socket socket, std::size_t& count)
      : loop_(loop), stream_(std::move(socket)), count_(count) {
    ++count_;
  }
  ~HttpConnection() { --count_; }

  void Read() {
    parser_.emplace();
    parser_->body_limit(kMaxRequestBodyBytes);
    parser_->header_limit(static_cast<std::uint32_t>(kMaxRequestHeaderBytes));
    stream_.expires_after(std::chrono::milliseconds(kHttpRequestTimeoutMs));
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](const beast::error_code& error, std::size_t) {
      self->OnRequest(error);
    });
  }

 private:
  void OnRequest(const beast::error_code& error) {
    if (error == http::error::end_of_stream || error == beast::error::timeout || error == asio::error::eof ||
        error == asio::error::connection_reset || error == asio::error::operation_aborted)
      return Close();
    if (error == http::error::body_limit)
      return Answer(JsonError(413, "a request body is at most 64 KiB"), 11, false, false);
    if (error == http::error::header_limit)
      return Answer(JsonError(431, "the request's header is too large"), 11, false, false);
    if (error) return Answer(JsonError(400, "not a well-formed HTTP request"), 11, false, false);
    Request request = parser_->release();
    if (websocket::is_upgrade(request)) {
      stream_.expires_never();
      auto browser = std::make_shared<BrowserSocket>(loop_, std::move(stream_));
      // Bytes read past the request belong to the WebSocket; a browser sends
      // none before the handshake's answer.
      browser->Start(std::move(request));
      return;
    }
    const HttpRequest asked = ToBridge(request, stream_.socket());
    HttpResponse answer;
    loop_.Handle([&](Bridge& bridge) { answer = bridge.Handle(asked, NowMs()); });
    Answer(answer, request.version(), request.keep_alive(), request.method() == http::verb::head);
  }

  void Answer(const HttpResponse& answer, unsigned version, bool keepAlive, bool head) {
    auto response = std::make_shared<Response>(FromBridge(answer, version, keepAlive, head));
    stream_.expires_after(std::chrono::milliseconds(kHttpRequestTimeoutMs));
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, keepAlive](const beast::error_code& error, std::size_t) {
                        if (error || !keepAlive) return self->Close();
                        self->Read();
                      });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  Loop& loop_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::size_t& count_;
};

class Listener {
 public:
  Listener(Loop& loop, tcp::acceptor acceptor) : loop_(loop), acceptor_(std::move(acceptor)) {}

  void Accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
      if (!error) {
        if (connections_ >= kMaxHttpConnections) {
          boost::system::error_code ignored;
          socket.close(ignored);
        } else {
          // Answers and pushed texts are small and each is due at once.
          boost::system::error_code ignored;
          socket.set_option(tcp::no_delay(true), ignored);
          std::make_shared<HttpConnection>(loop_, std::move(socket), connections_)->Read();
        }
      }
      Accept();
    });
  }

 private:
  Loop& loop_;
  tcp::acceptor acceptor_;
  std::size_t connections_ = 0;
};

}  // namespace

void ServerStopper::Stop() {
  const std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  if (stopLoop_) stopLoop_();
}

int RunWebServer(const ServerSetup& server, BridgeSetup bridgeSetup, const RandomSource& random,
                 ServerStopper* stopper) {
  Loop loop;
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
  Bridge bridge(moduleSocket, random, std::move(bridgeSetup));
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
      server.print(bridge.State() == ModuleState::kConnected ? "stopped; the module is free for another client"
                                                             : "stopped");
      loop.Io().stop();
    });
  }
  if (stopper) {
    const std::lock_guard<std::mutex> lock(stopper->mutex_);
    if (stopper->stopped_) loop.Io().stop();
    stopper->stopLoop_ = [&loop] { loop.Io().stop(); };
  }
  loop.Io().run();
  if (stopper) {
    const std::lock_guard<std::mutex> lock(stopper->mutex_);
    stopper->stopLoop_ = nullptr;
  }
  loop.SetBridge(nullptr);  // sockets still held by the loop go without it
  return kWebExitStopped;
}
