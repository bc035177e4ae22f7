// taveno-web's bridge driven as the server drives it: raw HTTP bytes on a
// few connections, admitted by the server's gate, through Beast's parser and
// the server's glue, WebSocket
// messages, the module's bytes and events, the password file and the clock.
// The input is a script of events, one letter each with its operands (listed
// in fuzz/README.md; any other byte is skipped). After every event the
// harness checks what must always hold:
//   - nothing throws out of the bridge or the glue;
//   - the gate counts the connections that are open, within its bounds, and
//     closes only idle ones to make room;
//   - nothing reaches the module before its login, a login only as the
//     bridge's first frame on a connection, and no "Password=" text from a
//     browser;
//   - each browser's commands reach the module in the order it sent them,
//     and none of a browser that was dropped, left or whose session ended;
//   - a login or logout from a foreign Origin or Host is refused;
//   - a joining browser is never dropped for what it is handed at once;
//   - once the bridge has read a changed password file, no browser of an
//     older session is left;
//   - every id that comes back to a browser is one it sent, as it sent it.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "link/Framing.h"
#include "link/Protocol.h"
#include "programs/web/Bridge.h"
#include "programs/web/ConnectionGate.h"
#include "programs/web/HttpGlue.h"
#include "programs/web/JsonText.h"
#include "programs/web/WebLimits.h"
#include "tests/native/ModuleFakes.h"
#include "tests/web/WebFakes.h"

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kPassword = "F\xFCnf";  // Windows-1252
constexpr std::string_view kPasswordUtf8 = "F\xC3\xBCnf";
constexpr std::string_view kOtherPassword = "Zwei";
const char* const kPeers[] = {"192.168.1.30", "192.168.1.31", "10.0.0.7", "127.0.0.1"};
constexpr std::string_view kHost = "192.168.1.20:7621";
constexpr std::size_t kConnections = 4;
constexpr std::size_t kBrowsers = 4;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "broken: %s\n", what.c_str());
  std::abort();
}


// One browser's WebSocket, as the server's BrowserSocket stands for it.
// Its commands are tagged "c<joined>-<number>": joined counts the browsers
// that joined, so a tag names one browser for the whole run.
struct Browser {
  web_test::FakeSink sink;
  BrowserHub::Id id = 0;
  bool open = false;
  std::string session;
  std::uint32_t joined = 0;
  std::uint32_t nextCommand = 0;
  bool beforeChange = false;  // joined before the password file changed
  std::set<std::string> ids;  // the "id"s it sent, as JSON texts
  std::size_t read = 0;       // its messages the harness has looked at
};

// What the module may still get of each browser that ever joined.
struct Tagged {
  bool gone = false;  // dropped, left or logged out: nothing more of it
  std::optional<std::uint32_t> lastArrived;
};

// One HTTP connection: the bytes that came, Beast's parser over them.
struct Connection {
  std::string peer;
  std::string unread;
  std::optional<RequestParser> parser;
  bool closed = false;
  std::optional<ConnectionGate::Id> slot;  // its place in the gate while open
  bool idle = false;                        // kept alive, waiting for its next request
};

class Harness {
 public:
  Harness() {
    BridgeSetup setup;
    setup.buttons = R"({"buttons": []})";
    setup.password = std::string(kPassword);
    setup.module = "127.0.0.1:7620";
    setup.readPasswordFile = [this] { return passwordFile_; };
    passwordFile_ = std::string(kPassword);
    bridge_ = std::make_unique<Bridge>(transport_, random_, kdf_, std::move(setup));
    bridge_->Start(now_);
    for (std::size_t i = 0; i < kConnections; ++i) Reopen(i);
  }

  void Run(std::string_view script) {
    script_ = script;
    while (!script_.empty()) {
      const char letter = Take();
      Step(letter);
      Check();
    }
  }

 private:
  char Take() {
    if (script_.empty()) return 0;
    const char c = script_.front();
    script_.remove_prefix(1);
    return c;
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Take()); }
  std::string Bytes() {
    const std::size_t n = std::min<std::size_t>(Byte(), script_.size());
    std::string bytes(script_.substr(0, n));
    script_.remove_prefix(n);
    return bytes;
  }

  void Step(char letter) {
    switch (letter) {
      case 'h': {  // raw bytes on a connection
        const std::size_t c = Byte() % kConnections;
        Arrive(c, Bytes());
        break;
      }
      case 'H': {  // a whole request from the harness's list
        const std::size_t c = Byte() % kConnections;
        Arrive(c, Templated(Byte()));
        break;
      }
      case 'x':  // a connection ends (and a new one comes from the next peer)
        End(Byte() % kConnections);
        break;
      case 'w': {  // a WebSocket message, as it is
        Browser& b = browsers_[Byte() % kBrowsers];
        const std::string message = Bytes();
        const nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
        if (parsed.is_object() && parsed.contains("id")) b.ids.insert(Dumped(parsed["id"]));
        if (b.open) bridge_->BrowserMessage(b.id, message, now_);
        break;
      }
      case 'W':  // a command of the harness's list
        Command(browsers_[Byte() % kBrowsers], Byte());
        break;
      case 'k': {  // a browser's writes complete
        Browser& b = browsers_[Byte() % kBrowsers];
        if (b.open) Drain(b);
        break;
      }
      case 'l': {  // a browser's socket closes
        Browser& b = browsers_[Byte() % kBrowsers];
        Leave(b);
        break;
      }
      case 'm':  // the module's bytes
        if (transport_.open) bridge_->ModuleReceived(now_, Bytes());
        break;
      case 'M':
        ModuleEvent(Byte());
        break;
      case 'p': {  // the password file changes, or comes back
        const std::string password = Byte() % 2 ? std::string(kOtherPassword) : std::string(kPassword);
        if (password == *passwordFile_) break;
        if (passwordChangedAt_ && password == passwordBefore_) {
          passwordChangedAt_.reset();  // back before the bridge looked
        } else if (!passwordChangedAt_) {
          passwordBefore_ = *passwordFile_;
          passwordChangedAt_ = now_;
          for (Browser& b : browsers_) b.beforeChange = b.open;
        }
        passwordFile_ = password;
        break;
      }
      case 'R':  // the system runs short of random bytes, or no longer
        random_.shortOfBytes = !random_.shortOfBytes;
        break;
      case 't':
        Advance(100 * std::uint64_t{Byte()});
        break;
      case 'T':
        Advance(10'000 * std::uint64_t{Byte()});
        break;
      default:
        break;
    }
  }

  // A new connection on slot c, as the listener admits it through the gate.
  void Reopen(std::size_t c) {
    Close(connections_[c]);
    Connection& connection = connections_[c];
    connection.peer = kPeers[(nextPeer_++) % std::size(kPeers)];
    connection.unread.clear();
    connection.parser.emplace();
    BoundRequest(*connection.parser);
    const ConnectionGate::Admission admission = gate_.Open(connection.peer);
    if (admission.closeIdle)
      for (Connection& other : connections_)
        if (other.slot == admission.closeIdle) {
          if (!other.idle) Fault("the gate closed a connection that was not idle");
          other.slot.reset();  // the gate has let it go already
          Close(other);
        }
    connection.slot = admission.admitted;
    connection.closed = !admission.admitted;
    connection.idle = false;
  }

  void Close(Connection& connection) {
    if (connection.slot) gate_.Close(*connection.slot);
    connection.slot.reset();
    connection.closed = true;
  }

  void Arrive(std::size_t c, const std::string& bytes) {
    Connection& connection = connections_[c];
    if (connection.closed) Reopen(c);
    if (connection.closed) return;  // refused at once
    if (connection.idle) gate_.SetIdle(*connection.slot, false);
    connection.idle = false;
    connection.unread += bytes;
    Parse(c);
  }

  void End(std::size_t c) {
    Connection& connection = connections_[c];
    if (!connection.closed && connection.parser->got_some()) {
      boost::beast::error_code error;
      connection.parser->put_eof(error);
      if (!error && connection.parser->is_done()) Handle(c);
    }
    Reopen(c);
  }

  // As Beast's read loop: the parser takes what it can of the bytes.
  void Parse(std::size_t c) {
    Connection& connection = connections_[c];
    while (!connection.closed) {
      boost::beast::error_code error;
      const std::size_t used =
          connection.parser->put(boost::asio::buffer(connection.unread.data(), connection.unread.size()), error);
      connection.unread.erase(0, used);
      if (error == http::error::need_more) return;
      if (error) {
        if (const std::optional<HttpResponse> answer = ReadFailureAnswer(error))
          Serialize(FromBridge(*answer, 11, false, false));
        Close(connection);
        return;
      }
      if (connection.parser->is_done()) {
        Handle(c);
        if (connection.closed) return;
        connection.parser.emplace();
        BoundRequest(*connection.parser);
      } else if (used == 0) {
        return;
      }
    }
  }

  void Serialize(const BeastResponse& response) {
    std::ostringstream out;
    out << response;
  }

  void Handle(std::size_t c) {
    Connection& connection = connections_[c];
    const BeastRequest request = connection.parser->release();
    const HttpRequest asked = ToBridge(request, connection.peer);
    const std::string path(asked.target.substr(0, asked.target.find('?')));
    if (boost::beast::websocket::is_upgrade(request)) {
      Join(asked);
      Close(connection);  // the connection is the WebSocket's now
      return;
    }
    const std::string sessionBefore = CookieOf(asked.cookie);
    const BeastResponse response = Answer(*bridge_, request, connection.peer, now_);
    Serialize(response);
    const int status = static_cast<int>(response.result_int());
    const bool foreign = (asked.origin && *asked.origin != "http://" + std::string(kHost)) || asked.host != kHost;
    if ((path == "/login" || path == "/logout") && asked.method == "POST" && foreign && status == 204)
      Fault("a login or logout from a foreign page or host was answered 204");
    if (path == "/login" && status == 204) {
      const auto cookie = response.find(http::field::set_cookie);
      if (cookie == response.end()) Fault("a login without a cookie");
      const std::string value(cookie->value());
      lastSession_ = value.substr(0, value.find(';'));
    }
    if (path == "/logout" && status == 204 && !sessionBefore.empty()) Ended(sessionBefore);
    if (!request.keep_alive()) {
      Close(connection);
    } else if (connection.unread.empty()) {
      gate_.SetIdle(*connection.slot, true);
      connection.idle = true;
    }
  }

  static std::string CookieOf(const std::string& header) {
    const std::size_t at = header.find("taveno_session=");
    if (at == std::string::npos) return "";
    const std::size_t end = header.find(';', at);
    return header.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  void Join(const HttpRequest& asked) {
    Browser* free = nullptr;
    for (Browser& b : browsers_)
      if (!b.open) free = free ? free : &b;
    if (!free) return;
    Browser& b = *free;
    b.sink = web_test::FakeSink{};
    b.nextCommand = 0;
    b.ids.clear();
    b.read = 0;
    const Bridge::Admission admission = bridge_->Admit(asked, b.sink, now_);
    if (admission.refusal) return;
    if (b.sink.dropped) Fault("a joining browser was dropped for what it was handed at once");
    b.id = admission.browser;
    b.open = true;
    b.session = CookieOf(asked.cookie);
    b.joined = static_cast<std::uint32_t>(tagged_.size());
    tagged_.emplace_back();
  }

  // Every id that comes back is one the browser sent, as it sent it.
  void CheckIds(Browser& b) {
    for (; b.read < b.sink.written.size(); ++b.read) {
      const nlohmann::json message = nlohmann::json::parse(b.sink.written[b.read]);
      for (const char* key : {"id", "sent"})
        if (message.contains(key) && !b.ids.count(Dumped(message[key])))
          Fault("an id came back other than it was sent: " + b.sink.written[b.read]);
    }
  }

  void Drain(Browser& b) {
    for (std::size_t written = 0; written < b.sink.written.size() && b.open && !b.sink.dropped; ++written)
      bridge_->BrowserWritten(b.id);
    CheckIds(b);
    b.sink.written.clear();
    b.read = 0;
  }

  void Leave(Browser& b) {
    if (!b.open) return;
    bridge_->BrowserLeft(b.id);
    b.open = false;
    tagged_[b.joined].gone = true;
  }

  // The browsers of a session that ended: the bridge must have dropped
  // them, and nothing of theirs may reach the module later.
  void Ended(const std::string& session) {
    for (Browser& b : browsers_)
      if (b.open && b.session == session && !b.sink.dropped) Fault("a browser of an ended session stays");
  }

  // A text's tag as numbers, when it has the form; the stoul calls are only
  // made on digits.
  static bool Digits(std::string_view text) {
    return !text.empty() && text.size() < 9 && text.find_first_not_of("0123456789") == std::string_view::npos;
  }

  std::string Templated(std::uint8_t which) {
    const std::string host = which & 0x40 ? "evil.example:7621" : std::string(kHost);
    const std::string origin = which & 0x80 ? "http://evil.example" : "http://" + host;
    const std::string cookie = lastSession_.empty() ? "" : "Cookie: " + lastSession_ + "\r\n";
    const auto post = [&](const std::string& path, const std::string& body) {
      return "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin + "\r\n" + cookie +
             "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    switch (which & 0x7) {
      case 0:
        return post("/login", "{\"password\":\"" + std::string(kPasswordUtf8) + "\"}");
      case 1:
        return post("/login", "{\"password\":\"raten\"}");
      case 2:
        return post("/logout", "");
      case 3:
        return "GET /session HTTP/1.1\r\nHost: " + host + "\r\n" + cookie + "\r\n";
      case 4:
        return "GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin + "\r\n" + cookie +
               "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
      case 5:
        return "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
      case 6:
        return "GET /buttons.json HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
      default:
        return "HEAD /app.js HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
    }
  }

  void Command(Browser& b, std::uint8_t which) {
    if (!b.open) return;
    static const char* const kIds[] = {"1", "\"a\"", "123456789012345678901234567890", "9007199254740993",
                                       "1e400", "-7", "2.5", "null", "[1]", "{}"};
    const std::string text = "c" + std::to_string(b.joined) + "-" + std::to_string(b.nextCommand++);
    std::string message = "{\"send\":\"" + text + "\"";
    if (which & 0x10) {
      const std::string id = kIds[which % std::size(kIds)];
      message += ",\"id\":" + id;
      b.ids.insert(id);
    }
    message += "}";
    bridge_->BrowserMessage(b.id, message, now_);
  }

  void ModuleEvent(std::uint8_t which) {
    switch (which % 8) {
      case 0:
        if (transport_.open) bridge_->ModuleConnected(now_);
        break;
      case 1:
        if (transport_.open) bridge_->ModuleConnectFailed(now_, "connection refused");
        break;
      case 2:
        if (transport_.open) bridge_->ModuleClosed(now_, "connection reset");
        break;
      case 3:
        if (transport_.open) bridge_->ModuleReceived(now_, web_test::Framed(std::string(kPasswordOK)));
        break;
      case 4:
        if (transport_.open) bridge_->ModuleReceived(now_, web_test::Framed(std::string(kPasswordWrong)));
        break;
      case 5:  // a long text, such as a long List
        if (transport_.open) bridge_->ModuleReceived(now_, web_test::Framed("List|" + std::string(60 << 10, 'x')));
        break;
      case 6:
        if (transport_.open) bridge_->ModuleReceived(now_, web_test::Framed(std::string(kAppClose)));
        break;
      default:
        if (transport_.open) bridge_->ModuleReceived(now_, web_test::Framed("Status|Playing|1|F\xFCr Elise"));
        break;
    }
  }

  void Advance(std::uint64_t ms) {
    const std::uint64_t until = now_ + ms;
    for (int fired = 0; fired < 1000; ++fired) {
      const std::optional<std::uint64_t> deadline = bridge_->NextDeadline();
      if (!deadline || *deadline > until) break;
      now_ = std::max(now_, *deadline);
      bridge_->OnTime(now_);
    }
    now_ = until;
  }

  // What reached the module since the last look, against the rules.
  void Check() {
    if (transport_.connects != connects_) {  // a new connection: its own login
      connects_ = transport_.connects;
      loginSeen_ = false;
      loggedIn_ = false;
    }
    // Commands go only while logged in, and none waits from before.
    loggedIn_ = loggedIn_ || bridge_->State() == ModuleLinkState::kConnected;
    for (; checked_ < transport_.sent.size(); ++checked_) {
      const std::string& text = transport_.sent[checked_];
      if (IsLoginMessage(text)) {
        if (loginSeen_) Fault("a second login on one connection, or a browser's text that is one");
        loginSeen_ = true;
        continue;
      }
      if (!loggedIn_) Fault("a command reached the module before its login was answered");
      if (text.size() < 2 || text[0] != 'c') continue;
      const std::size_t dash = text.find('-');
      if (dash == std::string::npos || !Digits(std::string_view(text).substr(1, dash - 1)) ||
          !Digits(std::string_view(text).substr(dash + 1)))
        continue;
      const std::size_t joined = std::stoul(text.substr(1, dash - 1));
      const std::uint32_t number = static_cast<std::uint32_t>(std::stoul(text.substr(dash + 1)));
      if (joined >= tagged_.size()) continue;  // a text the script wrote itself
      Tagged& t = tagged_[joined];
      if (t.gone) Fault("a command of a browser that is gone reached the module: " + text);
      if (t.lastArrived && number <= *t.lastArrived) Fault("a browser's commands out of order: " + text);
      t.lastArrived = number;
    }
    // Once the bridge has read a changed password file, every session has
    // ended with the old password.
    if (passwordChangedAt_ && now_ >= *passwordChangedAt_ + kPasswordFilePollMs) {
      for (Browser& b : browsers_)
        if (b.open && b.beforeChange && !b.sink.dropped) Fault("a browser stays after the password changed");
      passwordChangedAt_.reset();
    }
    std::size_t open = 0;
    for (const Connection& connection : connections_) {
      open += connection.slot.has_value();
      if (connection.slot && gate_.CountFrom(connection.peer) > kMaxConnectionsPerAddress)
        Fault("an address holds more connections than its bound");
    }
    if (gate_.Count() != open || open > kMaxHttpConnections) Fault("the gate counts other connections than are open");
    for (Browser& b : browsers_) {
      if (b.open) CheckIds(b);
      if (b.open && b.sink.dropped) Leave(b);  // the server reports the closed socket later
    }
  }

  std::string_view script_;
  std::uint64_t now_ = 3'600'000;
  web_test::FakeTransport transport_;
  web_test::CountingRandom random_;
  FakeKdf kdf_;
  std::optional<std::uint64_t> passwordChangedAt_;
  std::string passwordBefore_;
  std::optional<std::string> passwordFile_;
  std::unique_ptr<Bridge> bridge_;
  ConnectionGate gate_;
  Connection connections_[kConnections];
  Browser browsers_[kBrowsers];
  std::size_t nextPeer_ = 0;
  std::string lastSession_;
  std::size_t checked_ = 0;
  int connects_ = 0;
  std::vector<Tagged> tagged_;
  bool loginSeen_ = false;
  bool loggedIn_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Harness harness;
  harness.Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
