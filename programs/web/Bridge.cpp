#include "programs/web/Bridge.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "link/Limits.h"
#include "link/Protocol.h"
#include "programs/common/Windows1252.h"
#include "programs/web/ConnectPage.h"
#include "programs/web/JsonText.h"
#include "programs/web/RequestChecks.h"
#include "programs/web/WebLimits.h"

using nlohmann::json;

namespace {

Message Shared(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

HttpResponse JsonResponse(int status, const json& body) {
  HttpResponse response;
  response.status = status;
  response.contentType = "application/json";
  response.body = Dumped(body);
  return response;
}

HttpResponse Error(int status, const std::string& error) { return ErrorResponse(status, error); }

HttpResponse NoContent() {
  HttpResponse response;
  response.status = 204;
  return response;
}

// A wait in whole seconds, never shorter than the real one.
std::uint64_t RoundUpSeconds(std::uint64_t ms) { return (ms + 999) / 1000; }

// Ids come back as they were sent: a text, or a whole number that every
// browser's JavaScript holds exactly.
constexpr char kIdRule[] =
    "an \"id\" is a text or a whole number from -2^53 to 2^53 (9007199254740992): the command was not sent";
constexpr std::uint64_t kMaxExactId = std::uint64_t{1} << 53;

bool IsExactId(const json& id) {
  if (id.is_string()) return true;
  if (id.is_number_unsigned()) return id.get<std::uint64_t>() <= kMaxExactId;
  if (id.is_number_integer()) {
    const std::int64_t value = id.get<std::int64_t>();
    return value >= -static_cast<std::int64_t>(kMaxExactId) && value <= static_cast<std::int64_t>(kMaxExactId);
  }
  return false;
}

std::string CodePoint(char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (char32_t rest = c; rest != 0 || digits.size() < 4; rest >>= 4) digits.insert(digits.begin(), kHex[rest & 0xF]);
  return "U+" + digits;
}

}  // namespace

Bridge::Bridge(ModuleTransport& transport, const RandomSource& random, const Pbkdf2Sha256& kdf, BridgeSetup setup)
    : setup_(std::move(setup)),
      kdf_(kdf),
      module_(transport, *this, setup_.password),
      // A browser that has gone sends nothing more: not even what it queued.
      hub_([this](BrowserHub::Id browser) { module_.ForgetCommandsOf(browser); }),
      sessions_(random) {}

const std::vector<std::pair<std::string, std::string>>& Bridge::CommonHeaders() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy", "default-src 'self'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
  };
  return headers;
}

void Bridge::Start(std::uint64_t nowMs) {
  PrintState(ModuleLinkState::kConnecting, "", nowMs);
  nextExpiryMs_ = nowMs + kSessionCheckMs;
  nextPasswordCheckMs_ = nowMs + kPasswordFilePollMs;
  module_.Start(nowMs);
}

void Bridge::CheckPasswordFile(std::uint64_t nowMs) {
  nextPasswordCheckMs_ = nowMs + kPasswordFilePollMs;
  std::optional<std::string> password = setup_.readPasswordFile();
  if (!password) return;
  if (ConstantTimeEquals(*password, setup_.password)) {
    SecureClear(password->data(), password->size());
    return;
  }
  if (setup_.print)
    setup_.print("the password file has changed: every browser's session has ended; they log in with the new "
                 "password");
  SecureClear(setup_.password.data(), setup_.password.size());
  setup_.password = *password;
  module_.SetPassword(std::move(*password), nowMs);
  EndAllSessions();
}

void Bridge::EndAllSessions() {
  sessions_.EndAll();
  hub_.DropAll();
}

void Bridge::PrintState(ModuleLinkState state, const std::string& detail, std::uint64_t nowMs) {
  if (!setup_.print) return;
  const std::string at = "the module at " + setup_.module;
  const std::string why = detail.empty() ? "" : " (" + detail + ")";
  switch (state) {
    case ModuleLinkState::kConnecting:
      if (detail == "connection refused")
        setup_.print(at + " does not answer (connection refused): is the player running with Taveno, is the "
                     "port right, or is another client such as taveno-client connected? Trying again until it "
                     "answers");
      else if (detail.empty())
        setup_.print("connecting to " + at + "; trying again until it answers");
      else
        setup_.print("no connection to " + at + why + "; trying again until it answers");
      break;
    case ModuleLinkState::kConnected:
      setup_.print("logged in to " + at + ": the browsers steer the player");
      break;
    case ModuleLinkState::kPaused:
      setup_.print(at + " holds the login in its pause after wrong passwords; waiting up to " +
                   std::to_string(RoundUpSeconds(module_.PauseLeftMs(nowMs).value_or(0))) + " s for its answer");
      break;
    case ModuleLinkState::kWrongPassword:
      setup_.print(at + " refused the password: " + setup_.wrongPasswordHint);
      break;
    case ModuleLinkState::kModuleEnded:
      setup_.print("the player ended " + at + why + "; waiting for it to listen again");
      break;
  }
}

std::string Bridge::StateMessage(std::uint64_t nowMs) const {
  json message{{"state", ModuleLinkStateName(module_.State())}};
  if (const std::optional<std::uint64_t> pauseMs = module_.PauseLeftMs(nowMs))
    message["retry_after"] = RoundUpSeconds(*pauseMs);
  return Dumped(message);
}

void Bridge::StateChanged(ModuleLinkState state, const std::string& detail, std::uint64_t nowMs) {
  PrintState(state, detail, nowMs);
  hub_.Broadcast(Shared(StateMessage(nowMs)));
}

void Bridge::TryFailed(const std::string& detail, std::uint64_t nowMs) { PrintState(module_.State(), detail, nowMs); }

void Bridge::TextArrived(const std::string& text) {
  const std::string utf8 = Windows1252ToUtf8(text);
  hub_.Broadcast(Shared(Dumped(json{{"text", utf8}})));
  Message past = Shared(Dumped(json{{"text", utf8}, {"past", true}}));
  pastBytes_ += past->size();
  pastTexts_.push_back(std::move(past));
  // The newest that fit both bounds: a joiner always gets them whole.
  while (pastTexts_.size() > kPastTexts || pastBytes_ > kMaxPastTextsBytes) {
    pastBytes_ -= pastTexts_.front()->size();
    pastTexts_.pop_front();
  }
}

void Bridge::CommandSent(const CommandOrigin& origin) {
  if (origin.id.empty()) return;
  hub_.SendTo(origin.browser, Shared(Dumped(json{{"sent", json::parse(origin.id)}})));
}

void Bridge::CommandRefused(const CommandOrigin& origin, const std::string& reason) {
  Refuse(origin.browser, origin.id, reason);
}

void Bridge::Refuse(BrowserHub::Id browser, const std::string& id, const std::string& reason) {
  json message{{"error", reason}};
  if (!id.empty()) message["id"] = json::parse(id);
  hub_.SendTo(browser, Shared(Dumped(message)));
}

std::optional<std::string> Bridge::Session(const HttpRequest& request, std::uint64_t nowMs) {
  std::optional<std::string> token = CookieValue(request.cookie, kSessionCookie);
  if (!token || !sessions_.Touch(*token, nowMs)) return std::nullopt;
  return token;
}

std::optional<HttpResponse> Bridge::ForeignHost(const HttpRequest& request) const {
  if (request.host.empty()) return Error(400, "a request names its host in a Host header");
  if (HostAdmitted(request.host, setup_.hostNames)) return std::nullopt;
  const std::string name(HostName(request.host).value_or(request.host));
  return Error(421, "taveno-web does not answer for the name \"" + name +
                        "\", which is not this PC's: start it with --allow-host " + name + " to admit it");
}

HttpResponse Bridge::Handle(const HttpRequest& request, std::uint64_t nowMs) {
  if (std::optional<HttpResponse> refusal = ForeignHost(request)) return *refusal;
  const std::string path(TargetPath(request.target));
  const bool read = request.method == "GET" || request.method == "HEAD";
  const auto allow = [](const char* methods) {
    HttpResponse response = Error(405, std::string("use ") + methods);
    response.headers.emplace_back("Allow", methods);
    return response;
  };
  if (path == "/login" || path == "/logout") {
    if (request.method != "POST") return allow("POST");
    // A foreign page could post a form here through a visitor's browser.
    if (request.origin && !OriginMatchesHost(*request.origin, request.host))
      return Error(403, "a request from another site's page is refused");
    return path == "/login" ? Login(request, nowMs) : Logout(request);
  }
  if (path == "/session") {
    if (!read) return allow("GET");
    return Session(request, nowMs) ? NoContent() : Error(401, "not logged in, or the session has expired");
  }
  if (path == "/ws") {
    if (!read) return allow("GET");
    return Error(426, "a WebSocket handshake is expected here");
  }
  if (path == "/connect") {
    if (!read) return allow("GET");
    return ConnectPage(request, setup_.phoneUrls ? setup_.phoneUrls() : std::vector<std::string>(),
                       setup_.noPhoneUrlHint);
  }
  if (!read) return allow("GET, HEAD");
  return PageFileResponse(path);
}

HttpResponse Bridge::PageFileResponse(const std::string& path) const {
  if (path.empty() || path[0] != '/') return Error(404, "no such page: " + path);
  const std::string name = path == "/" ? "index.html" : path.substr(1);
  HttpResponse response;
  response.headers.emplace_back("Cache-Control", "no-cache");
  if (name == "buttons.json") {
    response.contentType = ContentTypeFor(name);
    response.body = setup_.buttons;
    return response;
  }
  for (const PageFile& file : setup_.page) {
    if (name != file.name) continue;
    response.contentType = ContentTypeFor(name);
    response.body.assign(reinterpret_cast<const char*>(file.data), file.size);
    return response;
  }
  return Error(404, "no such page: " + path);
}

HttpResponse Bridge::Login(const HttpRequest& request, std::uint64_t nowMs) {
  if (const std::uint32_t pauseMs = throttle_.PauseLeft(request.peer, nowMs)) {
    const std::uint64_t seconds = RoundUpSeconds(pauseMs);
    HttpResponse response =
        JsonResponse(429, json{{"error", "too many wrong passwords: try again in " + std::to_string(seconds) + " s"},
                               {"retry_after", seconds}});
    response.headers.emplace_back("Retry-After", std::to_string(seconds));
    return response;
  }
  json body = json::parse(request.body, nullptr, false);
  const auto given = body.is_object() ? body.find("password") : body.end();
  if (given == body.end() || !given->is_string()) return Error(400, "send {\"password\": \"...\"} as JSON");
  char32_t refused = 0;
  std::optional<std::string> password = ExactWindows1252(given->get_ref<const std::string&>(), &refused);
  std::string& typed = given->get_ref<std::string&>();
  SecureClear(typed.data(), typed.size());
  const bool right = password && SamePlainPassword(*password, setup_.password, kdf_);
  if (password) SecureClear(password->data(), password->size());
  if (!right) {
    throttle_.Failed(request.peer, nowMs);
    return Error(401, "wrong password: ask whoever set up Taveno on the player's PC for the remote's password");
  }
  const std::optional<std::string> token = sessions_.Create(nowMs, hub_.Sessions());
  if (!token) {
    if (setup_.print) setup_.print("the system gave no random numbers for a login's session; the login was refused");
    return Error(503, "the system gave no random numbers for a session: try again in a moment");
  }
  throttle_.Succeeded(request.peer);
  HttpResponse response = NoContent();
  response.headers.emplace_back("Set-Cookie",
                                std::string(kSessionCookie) + "=" + *token + "; Path=/; HttpOnly; SameSite=Strict");
  return response;
}

HttpResponse Bridge::Logout(const HttpRequest& request) {
  if (std::optional<std::string> token = CookieValue(request.cookie, kSessionCookie)) {
    sessions_.End(*token);
    hub_.DropSession(*token);
  }
  HttpResponse response = NoContent();
  response.headers.emplace_back("Set-Cookie",
                                std::string(kSessionCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
  return response;
}

Bridge::Admission Bridge::Admit(const HttpRequest& request, BrowserSink& sink, std::uint64_t nowMs) {
  Admission admission;
  admission.refusal = ForeignHost(request);
  if (admission.refusal) return admission;
  if (TargetPath(request.target) != "/ws") {
    admission.refusal = Error(404, "WebSockets are at /ws");
    return admission;
  }
  if (!request.origin || !OriginMatchesHost(*request.origin, request.host)) {
    admission.refusal = Error(403, "a WebSocket from another site's page is refused");
    return admission;
  }
  const std::optional<std::string> session = Session(request, nowMs);
  if (!session) {
    admission.refusal = Error(403, "log in first: no session, or it has expired");
    return admission;
  }
  const std::optional<BrowserHub::Id> browser = hub_.Join(sink, *session);
  if (!browser) {
    admission.refusal = Error(503, "too many browsers are connected (" + std::to_string(kMaxBrowsers) + ")");
    return admission;
  }
  admission.browser = *browser;
  hub_.SendTo(*browser, Shared(StateMessage(nowMs)));
  for (const Message& text : pastTexts_) hub_.SendTo(*browser, text);
  return admission;
}

void Bridge::BrowserMessage(BrowserHub::Id browser, const std::string& message, std::uint64_t nowMs) {
  // Read before its socket closed, after it was dropped or logged out.
  if (!hub_.Has(browser)) return;
  json parsed;
  try {
    parsed = json::parse(message);
  } catch (const json::out_of_range&) {  // a number beyond a double, such as 1e400
    return Refuse(browser, "", std::string("the message holds a number too large to read: ") + kIdRule);
  } catch (const json::exception&) {
    parsed = json::value_t::discarded;
  }
  if (!parsed.is_object()) return Refuse(browser, "", "a message is a JSON object such as {\"send\": \"Next\"}");
  std::string id;
  if (const auto given = parsed.find("id"); given != parsed.end()) {
    if (!IsExactId(*given)) return Refuse(browser, "", kIdRule);
    id = Dumped(*given);
  }
  const auto send = parsed.find("send");
  if (send == parsed.end() || !send->is_string())
    return Refuse(browser, id, "a command is sent as {\"send\": \"Next\"}");
  char32_t refused = 0;
  std::optional<std::string> text = ExactWindows1252(send->get<std::string>(), &refused);
  if (!text) {
    return Refuse(browser, id,
                  "the character " + CodePoint(refused) +
                      " has no Windows-1252 form, which the player reads: the command was not sent");
  }
  if (text->empty()) return Refuse(browser, id, "an empty text is not sent");
  if (text->find('\0') != std::string::npos)
    return Refuse(browser, id, "a text cannot hold the character U+0000: the player would see only what stands before it");
  if (text->size() > kMaxPayload)
    return Refuse(browser, id, "the text is longer than the 65,535 bytes a message to the module can hold");
  if (IsLoginMessage(*text))
    return Refuse(browser, id, "a text that begins with \"Password=\" is a login, not a command: it was not sent");
  switch (module_.Enqueue(Command{CommandOrigin{browser, id}, std::move(*text)}, nowMs)) {
    case ModuleLink::Queued::kQueued:
      return;
    case ModuleLink::Queued::kQueueFull:
      return Refuse(browser, id,
                    "the queue is full (" + std::to_string(kMaxQueuedCommands) +
                        " commands wait for the player): the command was not sent; try again in a moment");
    case ModuleLink::Queued::kNotConnected:
      return Refuse(browser, id,
                    std::string("the module is not connected (") + ModuleLinkStateName(module_.State()) +
                        "): the command was not sent");
  }
}

std::optional<std::uint64_t> Bridge::NextDeadline() const {
  std::optional<std::uint64_t> deadline = module_.NextDeadline();
  if (!deadline || nextExpiryMs_ < *deadline) deadline = nextExpiryMs_;
  if (setup_.readPasswordFile && nextPasswordCheckMs_ < *deadline) deadline = nextPasswordCheckMs_;
  return deadline;
}

void Bridge::OnTime(std::uint64_t nowMs) {
  module_.OnTime(nowMs);
  if (setup_.readPasswordFile && nowMs >= nextPasswordCheckMs_) CheckPasswordFile(nowMs);
  if (nowMs >= nextExpiryMs_) {
    sessions_.Expire(nowMs, hub_.Sessions());
    nextExpiryMs_ = nowMs + kSessionCheckMs;
  }
}
