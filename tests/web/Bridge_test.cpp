// The browsers' API: logging in, the guessing pause per address, sessions,
// the WebSocket's checks and messages, the page's files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "link/Limits.h"
#include "programs/web/Bridge.h"
#include "programs/web/WebLimits.h"
#include "tests/native/ModuleFakes.h"
#include "tests/web/WebFakes.h"

namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using web_test::CountingRandom;
using web_test::FakeSink;
using web_test::FakeTransport;
using web_test::Framed;

constexpr unsigned char kIndex[] = "<!doctype html><title>Remote</title>";
constexpr unsigned char kIcon[] = "<svg/>";

std::string Header(const HttpResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return "";
}

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    BridgeSetup setup;
    setup.page = {{"index.html", kIndex, sizeof kIndex - 1}, {"icon.svg", kIcon, sizeof kIcon - 1}};
    setup.buttons = R"({"buttons": []})";
    setup.password = "F\xFCnf";  // "Fünf" in Windows-1252
    setup.module = "127.0.0.1:7620";
    setup.print = [this](const std::string& line) { printed_.push_back(line); };
    setup.readPasswordFile = [this] { return passwordFile_; };
    setup.hostNames = {"music-pc", "music-pc.local"};  // as the server adds this PC's names
    passwordFile_ = setup.password;
    bridge_ = std::make_unique<Bridge>(transport_, random_, kdf_, std::move(setup));
    bridge_->Start(now_);
  }

  void ConnectModule() {
    bridge_->ModuleConnected(now_);
    bridge_->ModuleReceived(now_, Framed("PasswordOK"));
    transport_.sent.clear();
  }

  HttpRequest Request(const std::string& method, const std::string& target, const std::string& body = "") {
    HttpRequest request;
    request.method = method;
    request.target = target;
    request.host = "192.168.1.20:7621";
    request.origin = "http://192.168.1.20:7621";
    request.body = body;
    request.peer = "192.168.1.30";
    return request;
  }

  HttpResponse LogInAs(const std::string& password, const std::string& peer = "192.168.1.30") {
    HttpRequest request = Request("POST", "/login", json{{"password", password}}.dump());
    request.peer = peer;
    return bridge_->Handle(request, now_);
  }

  // A browser logged in and joined; its id.
  BrowserHub::Id Join(FakeSink& sink) {
    const HttpResponse login = LogInAs("F\xC3\xBCnf");
    EXPECT_EQ(login.status, 204);
    HttpRequest request = Request("GET", "/ws");
    request.cookie = Header(login, "Set-Cookie").substr(0, Header(login, "Set-Cookie").find(';'));
    lastCookie_ = request.cookie;
    const Bridge::Admission admission = bridge_->Admit(request, sink, now_);
    EXPECT_FALSE(admission.refusal);
    return admission.browser;
  }

  // Everything the browser was handed, its writes completed at once.
  std::vector<json> Received(FakeSink& sink, BrowserHub::Id id) {
    std::vector<json> messages;
    for (std::size_t i = 0; i < sink.written.size(); ++i) {
      messages.push_back(json::parse(sink.written[i]));
      bridge_->BrowserWritten(id);
    }
    sink.written.clear();
    return messages;
  }

  std::uint64_t now_ = 10'000;
  FakeTransport transport_;
  CountingRandom random_;
  FakeKdf kdf_;
  std::vector<std::string> printed_;
  std::string lastCookie_;  // "taveno_session=..." of the last Join
  std::optional<std::string> passwordFile_;
  std::unique_ptr<Bridge> bridge_;
};

TEST_F(BridgeTest, LoginSetsASessionCookie) {
  const HttpResponse response = LogInAs("F\xC3\xBCnf");
  EXPECT_EQ(response.status, 204);
  const std::string cookie = Header(response, "Set-Cookie");
  EXPECT_THAT(cookie, ::testing::MatchesRegex("taveno_session=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Strict"));
  EXPECT_NE(Header(LogInAs("F\xC3\xBCnf"), "Set-Cookie"), cookie);  // each login its own

  HttpRequest check = Request("GET", "/session");
  EXPECT_EQ(bridge_->Handle(check, now_).status, 401);
  check.cookie = "other=1; " + cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(bridge_->Handle(check, now_).status, 204);
  now_ += kSessionIdleMs - 1;  // each use starts the idle time again
  EXPECT_EQ(bridge_->Handle(check, now_).status, 204);
  now_ += kSessionIdleMs + 1;
  EXPECT_EQ(bridge_->Handle(check, now_).status, 401);
}

// Three wrong passwords are free; then the address waits 1 s, 2 s, 4 s...
// A right one during the wait is refused too; after it, it forgives.
TEST_F(BridgeTest, PausesAnAddressAfterWrongPasswords) {
  struct Step {
    std::uint64_t atMs;  // from the start
    const char* password;
    int status;
    int retryAfter;  // with 429
  };
  const Step steps[] = {
      {0, "eins", 401, 0},          {0, "zwei", 401, 0},    {0, "drei", 401, 0},
      {0, "F\xC3\xBCnf", 429, 1},   {999, "vier", 429, 1},  {1000, "vier", 401, 0},
      {1000, "x", 429, 2},          {3000, "F\xC3\xBCnf", 204, 0}, {3000, "eins", 401, 0},
  };
  const std::uint64_t start = now_;
  for (const Step& step : steps) {
    now_ = start + step.atMs;
    const HttpResponse response = LogInAs(step.password);
    SCOPED_TRACE(std::to_string(step.atMs) + " " + step.password);
    EXPECT_EQ(response.status, step.status);
    if (step.status == 429) {
      EXPECT_EQ(json::parse(response.body)["retry_after"], step.retryAfter);
      EXPECT_EQ(Header(response, "Retry-After"), std::to_string(step.retryAfter));
    }
    if (step.status == 401) {
      EXPECT_THAT(json::parse(response.body)["error"].get<std::string>(), HasSubstr("wrong"));
    }
  }
  // Another address has its own count.
  now_ = start;
  for (int i = 0; i < 4; ++i) LogInAs("falsch", "192.168.1.31");
  EXPECT_EQ(LogInAs("F\xC3\xBCnf", "192.168.1.32").status, 204);
}

// While every address the throttle remembers is in its pause, a login from
// another is refused as theirs are, the right password too.
TEST_F(BridgeTest, RefusesANewAddressWhileEveryRememberedOneIsPaused) {
  for (std::size_t i = 0; i < kMaxRememberedPeers; ++i)
    for (int failure = 0; failure < kFreeLoginFailures; ++failure)
      LogInAs("falsch", "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
  const HttpResponse refused = LogInAs("F\xC3\xBCnf", "192.168.1.99");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(json::parse(refused.body)["retry_after"], kFirstPauseMs / 1000);
  now_ += kFirstPauseMs;
  EXPECT_EQ(LogInAs("F\xC3\xBCnf", "192.168.1.99").status, 204);
}

TEST_F(BridgeTest, RefusesWebSocketsWithoutSessionOrFromAnotherSite) {
  FakeSink first;
  Join(first);
  const HttpResponse login = LogInAs("F\xC3\xBCnf");
  const std::string cookie = Header(login, "Set-Cookie").substr(0, Header(login, "Set-Cookie").find(';'));
  struct Case {
    const char* name;
    std::optional<std::string> origin;
    std::string cookie;
    int status;  // 0: admitted
  };
  const Case cases[] = {
      {"own page", "http://192.168.1.20:7621", cookie, 0},
      {"foreign page", "http://evil.example", cookie, 403},
      {"no Origin", std::nullopt, cookie, 403},
      {"no cookie", "http://192.168.1.20:7621", "", 403},
      {"made-up cookie", "http://192.168.1.20:7621", "taveno_session=" + std::string(64, 'a'), 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = Request("GET", "/ws");
    request.origin = c.origin;
    request.cookie = c.cookie;
    FakeSink sink;
    const Bridge::Admission admission = bridge_->Admit(request, sink, now_);
    EXPECT_EQ(admission.refusal ? admission.refusal->status : 0, c.status);
    EXPECT_EQ(sink.written.empty(), c.status != 0);
  }
  HttpRequest elsewhere = Request("GET", "/other");
  elsewhere.cookie = cookie;
  FakeSink sink;
  const Bridge::Admission admission = bridge_->Admit(elsewhere, sink, now_);
  ASSERT_TRUE(admission.refusal);
  EXPECT_EQ(admission.refusal->status, 404);
  // A login posted by another site's page is refused as well.
  HttpRequest post = Request("POST", "/login", R"({"password": "F\u00fcnf"})");
  post.origin = "http://evil.example";
  EXPECT_EQ(bridge_->Handle(post, now_).status, 403);
}

TEST_F(BridgeTest, AdmitsAtMostTheLimitOfBrowsers) {
  std::vector<FakeSink> sinks(kMaxBrowsers);
  for (FakeSink& sink : sinks) Join(sink);
  const HttpResponse login = LogInAs("F\xC3\xBCnf");
  HttpRequest request = Request("GET", "/ws");
  request.cookie = Header(login, "Set-Cookie").substr(0, Header(login, "Set-Cookie").find(';'));
  FakeSink late;
  const Bridge::Admission admission = bridge_->Admit(request, late, now_);
  ASSERT_TRUE(admission.refusal);
  EXPECT_EQ(admission.refusal->status, 503);
}

// A joining browser first learns the state, then the player's last texts.
TEST_F(BridgeTest, AJoiningBrowserGetsTheStateThenThePast) {
  ConnectModule();
  std::string texts;
  for (int i = 1; i <= 60; ++i) texts += Framed("Track|" + std::to_string(i));
  texts += Framed("Status|Playing|2|F\xFCr Elise");
  bridge_->ModuleReceived(now_, texts);

  FakeSink sink;
  const BrowserHub::Id id = Join(sink);
  const std::vector<json> got = Received(sink, id);
  ASSERT_EQ(got.size(), 1 + kPastTexts);
  EXPECT_EQ(got[0], json({{"state", "connected"}}));
  EXPECT_EQ(got[1], json({{"text", "Track|12"}, {"past", true}}));
  EXPECT_EQ(got.back(), json({{"text", "Status|Playing|2|F\xC3\xBCr Elise"}, {"past", true}}));
}

TEST_F(BridgeTest, EveryBrowserGetsEveryTextAndState) {
  FakeSink a, b;
  const BrowserHub::Id idA = Join(a), idB = Join(b);
  Received(a, idA);
  Received(b, idB);
  ConnectModule();
  bridge_->ModuleReceived(now_, Framed("Track|Tr\xE4umerei \x96 Kinderszenen") + Framed("AppClose"));
  bridge_->ModuleClosed(now_, "closed by the module");
  const std::vector<json> expected = {
      {{"state", "connected"}},
      {{"text", "Track|Tr\xC3\xA4umerei \xE2\x80\x93 Kinderszenen"}},
      {{"text", "AppClose"}},
      {{"state", "module-ended"}},
  };
  EXPECT_EQ(Received(a, idA), expected);
  EXPECT_EQ(Received(b, idB), expected);
}

// The module's pause: browsers learn how long the bridge waits at most, a
// browser joining later what is left of it, and the state after it has none.
TEST_F(BridgeTest, APauseCarriesTheSecondsUntilTheNextTry) {
  FakeSink early;
  const BrowserHub::Id idEarly = Join(early);
  Received(early, idEarly);
  bridge_->ModuleConnected(now_);
  const std::uint64_t loginSentMs = now_;
  now_ += kLoginPausedAfterMs;
  bridge_->OnTime(now_);
  const std::uint64_t waitSeconds = (kLoginGiveUpMs - kLoginPausedAfterMs) / 1000;
  EXPECT_EQ(Received(early, idEarly), std::vector<json>{json({{"state", "paused"}, {"retry_after", waitSeconds}})});
  EXPECT_THAT(printed_.back(), HasSubstr("waiting up to " + std::to_string(waitSeconds) + " s"));

  now_ += 10'500;
  FakeSink late;
  const BrowserHub::Id idLate = Join(late);
  EXPECT_EQ(Received(late, idLate)[0], json({{"state", "paused"}, {"retry_after", waitSeconds - 10}}));

  now_ = loginSentMs + kLoginGiveUpMs;
  bridge_->OnTime(now_);
  EXPECT_EQ(Received(early, idEarly), std::vector<json>{json({{"state", "connecting"}})});
}

// What the person who started the bridge reads: one plain line per change.
TEST_F(BridgeTest, PrintsOneLinePerChangeOfState) {
  bridge_->ModuleConnectFailed(now_, "connection refused");
  now_ = *bridge_->NextDeadline();
  bridge_->OnTime(now_);
  ConnectModule();
  bridge_->ModuleClosed(now_, "closed by the module");
  now_ = *bridge_->NextDeadline();
  bridge_->OnTime(now_);
  ConnectModule();
  bridge_->ModuleReceived(now_, Framed("AppClose"));
  bridge_->ModuleClosed(now_, "closed by the module");
  now_ = *bridge_->NextDeadline();
  bridge_->OnTime(now_);
  bridge_->ModuleConnected(now_);
  bridge_->ModuleReceived(now_, Framed("PasswordWrong"));
  const std::string at = "the module at 127.0.0.1:7620";
  const std::vector<std::string> expected = {
      "connecting to " + at + "; trying again until it answers",
      at + " does not answer (connection refused): is the player running with Taveno, is the port right, or is "
           "another client such as taveno-client connected? Trying again until it answers",
      "logged in to " + at + ": the browsers steer the player",
      "no connection to " + at + " (closed by the module); trying again until it answers",
      "logged in to " + at + ": the browsers steer the player",
      "the player ended " + at + " (AppClose); waiting for it to listen again",
      at + " refused the password: ",
  };
  EXPECT_EQ(printed_, expected);
}

TEST_F(BridgeTest, AnswersEachCommand) {
  FakeSink sink;
  const BrowserHub::Id id = Join(sink);
  Received(sink, id);
  bridge_->BrowserMessage(id, R"({"send": "Next", "id": 7})", now_);
  EXPECT_THAT(Received(sink, id)[0]["error"].get<std::string>(), HasSubstr("not connected (connecting)"));
  ConnectModule();
  Received(sink, id);

  struct Case {
    const char* message;
    std::optional<std::string> sent;  // what reached the module
    json answer;                      // null: none
  };
  const Case cases[] = {
      {R"({"send": "Next", "id": 7})", "Next", {{"sent", 7}}},
      {R"({"send": "Volume=40"})", "Volume=40", nullptr},
      {R"({"send": "F\u00fcr Elise", "id": "a"})", "F\xFCr Elise", {{"sent", "a"}}},
      {R"({"send": "\u2603", "id": 8})", std::nullopt, {{"error", "x"}, {"id", 8}}},
      {R"({"send": "", "id": 9})", std::nullopt, {{"error", "x"}, {"id", 9}}},
      {R"({"send": "a\u0000b", "id": 10})", std::nullopt, {{"error", "x"}, {"id", 10}}},
      {R"({"send": "Password=raten", "id": 11})", std::nullopt, {{"error", "x"}, {"id", 11}}},
      {R"({"send": 5, "id": 12})", std::nullopt, {{"error", "x"}, {"id", 12}}},
      {R"({"send": "Next", "id": [1]})", std::nullopt, {{"error", "x"}}},
      {R"(["Next"])", std::nullopt, {{"error", "x"}}},
      {"not json", std::nullopt, {{"error", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    now_ += kPaceGapMs;
    bridge_->OnTime(now_);
    transport_.sent.clear();
    bridge_->BrowserMessage(id, c.message, now_);
    EXPECT_EQ(transport_.sent, c.sent ? std::vector<std::string>{*c.sent} : std::vector<std::string>{});
    const std::vector<json> got = Received(sink, id);
    if (c.answer.is_null()) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    if (c.answer.contains("error")) {
      EXPECT_TRUE(got[0]["error"].is_string());
      EXPECT_EQ(got[0].contains("id"), c.answer.contains("id"));
      if (c.answer.contains("id")) {
        EXPECT_EQ(got[0]["id"], c.answer["id"]);
      }
    } else {
      EXPECT_EQ(got[0], c.answer);
    }
  }
}

TEST_F(BridgeTest, LogoutEndsTheSessionAndItsWebSockets) {
  FakeSink mine, theirs;
  Join(theirs);
  Join(mine);
  HttpRequest logout = Request("POST", "/logout");
  logout.cookie = lastCookie_;
  const HttpResponse response = bridge_->Handle(logout, now_);
  EXPECT_EQ(response.status, 204);
  EXPECT_THAT(Header(response, "Set-Cookie"), HasSubstr("Max-Age=0"));
  EXPECT_TRUE(mine.dropped);
  EXPECT_FALSE(theirs.dropped);
  HttpRequest check = Request("GET", "/session");
  check.cookie = lastCookie_;
  EXPECT_EQ(bridge_->Handle(check, now_).status, 401);
}

TEST_F(BridgeTest, ServesThePageWithItsTypesAndHeaders) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* type;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/", 200, "text/html; charset=utf-8", std::string(reinterpret_cast<const char*>(kIndex))},
      {"GET", "/index.html?v=2", 200, "text/html; charset=utf-8", std::string(reinterpret_cast<const char*>(kIndex))},
      {"HEAD", "/icon.svg", 200, "image/svg+xml", "<svg/>"},
      {"GET", "/buttons.json", 200, "application/json", R"({"buttons": []})"},
      {"GET", "/../etc/passwd", 404, "application/json", ""},
      {"GET", "/nothing.js", 404, "application/json", ""},
      {"GET", "/\xFF", 404, "application/json", ""},  // not UTF-8: the error text still is
      {"GET", "?x", 404, "application/json", ""},
      {"GET", "", 404, "application/json", ""},
      {"POST", "/", 405, "application/json", ""},
      {"GET", "/login", 405, "application/json", ""},
      {"GET", "/ws", 426, "application/json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const HttpResponse response = bridge_->Handle(Request(c.method, c.target), now_);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.contentType, c.type);
    if (c.status == 200) {
      EXPECT_EQ(response.body, c.body);
    } else {
      EXPECT_TRUE(json::parse(response.body)["error"].is_string());
    }
  }
}

// After a wrong password the bridge waits; a changed password file makes it
// try again, and browsers log in with the new password.
TEST_F(BridgeTest, TriesAgainWhenThePasswordFileChanges) {
  bridge_->ModuleConnected(now_);
  bridge_->ModuleReceived(now_, Framed("PasswordWrong"));
  EXPECT_EQ(bridge_->State(), ModuleLinkState::kWrongPassword);
  for (int i = 0; i < 5; ++i) {
    now_ += kPasswordFilePollMs;
    bridge_->OnTime(now_);
  }
  EXPECT_EQ(transport_.connects, 1);
  passwordFile_ = "neu";
  now_ += kPasswordFilePollMs;
  bridge_->OnTime(now_);
  EXPECT_EQ(transport_.connects, 2);
  bridge_->ModuleConnected(now_);
  EXPECT_EQ(transport_.sent.back(), "Password=neu");
  EXPECT_EQ(LogInAs("neu").status, 204);
  EXPECT_THAT(printed_, ::testing::Contains(HasSubstr("refused the password")));
}

// A request for a name that is not this PC's (a foreign site's, pointed at
// this PC) is not answered, whatever it asks; the refusal names the option.
TEST_F(BridgeTest, AnswersOnlyRequestsForItsOwnNames) {
  struct Case {
    const char* host;
    int status;
  };
  const Case cases[] = {
      {"192.168.1.20:7621", 405}, {"localhost:7621", 405}, {"[fe80::1]:7621", 405}, {"music-pc.local", 405},
      {"MUSIC-PC.local.:7621", 405}, {"rebound.example:7621", 421}, {"192.168.1.20.example", 421},
      {"", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    HttpRequest request = Request("GET", "/login");
    request.host = c.host;
    const HttpResponse response = bridge_->Handle(request, now_);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 421) {
      EXPECT_THAT(response.body, HasSubstr("--allow-host"));
      FakeSink sink;
      HttpRequest ws = Request("GET", "/ws");
      ws.host = c.host;
      ws.origin = std::string("http://") + c.host;
      EXPECT_EQ(bridge_->Admit(ws, sink, now_).refusal->status, 421);
    }
  }
}

// Each joiner gets the state and the newest texts that fit in the bound, so
// a run of long texts never pushes it over its backlog.
TEST_F(BridgeTest, AJoinerGetsTheNewestPastTextsThatFit) {
  ConnectModule();
  for (int i = 0; i < 40; ++i)
    bridge_->ModuleReceived(now_, Framed("List|" + std::to_string(i) + std::string(64000, 'x')));
  bridge_->ModuleReceived(now_, Framed("Status|Playing|1|Morgenstimmung"));
  FakeSink sink;
  const BrowserHub::Id id = Join(sink);
  EXPECT_FALSE(sink.dropped);
  const std::vector<json> got = Received(sink, id);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.front(), json({{"state", "connected"}}));
  EXPECT_EQ(got.back(), json({{"text", "Status|Playing|1|Morgenstimmung"}, {"past", true}}));
  EXPECT_EQ(got[got.size() - 2]["text"].get<std::string>().substr(0, 8), "List|39x");
  std::size_t bytes = 0;
  for (const json& message : got) bytes += message.dump().size();
  EXPECT_LE(bytes, kMaxPastTextsBytes + 64);
}

// Ids come back exactly as sent; what a browser's JavaScript could not hold
// exactly is refused with the rule.
TEST_F(BridgeTest, IdsComeBackAsSent) {
  ConnectModule();
  FakeSink sink;
  const BrowserHub::Id id = Join(sink);
  Received(sink, id);
  struct Case {
    const char* id;
    bool sent;
  };
  const Case cases[] = {
      {"7", true},          {"-9007199254740992", true}, {"9007199254740992", true},  {"\"z\\u00e4hler\"", true},
      {"9007199254740993", false}, {"123456789012345678901234567890", false}, {"1e400", false}, {"2.5", false},
      {"null", false},      {"[1]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    now_ += 1000;  // past the gap: each goes at once
    bridge_->BrowserMessage(id, std::string(R"({"send": "Status", "id": )") + c.id + "}", now_);
    const std::vector<json> got = Received(sink, id);
    ASSERT_EQ(got.size(), 1u);
    if (c.sent) {
      EXPECT_EQ(got[0]["sent"].dump(), json::parse(c.id).dump());
    } else {
      EXPECT_FALSE(got[0].contains("id"));
      EXPECT_THAT(got[0]["error"].get<std::string>(), HasSubstr("2^53"));
    }
  }
}

// A changed password ends every session: the WebSockets close, the cookies
// no longer log in, and no command of theirs that waited reaches the player.
TEST_F(BridgeTest, AChangedPasswordEndsEverySession) {
  ConnectModule();
  FakeSink sink;
  const BrowserHub::Id id = Join(sink);
  const std::uint64_t reread = *bridge_->NextDeadline();  // the password file's next read
  now_ = reread - kPaceGapMs / 2;
  bridge_->BrowserMessage(id, R"({"send": "Next"})", now_);
  bridge_->BrowserMessage(id, R"({"send": "Play"})", now_);  // waits for the gap, past the read
  passwordFile_ = "Zwei";
  now_ = reread;
  bridge_->OnTime(now_);
  EXPECT_TRUE(sink.dropped);
  bridge_->BrowserLeft(id);
  HttpRequest check = Request("GET", "/session");
  check.cookie = lastCookie_;
  EXPECT_EQ(bridge_->Handle(check, now_).status, 401);
  now_ += kPaceGapMs;
  bridge_->OnTime(now_);
  EXPECT_EQ(transport_.sent, std::vector<std::string>({"Next"}));
}

// A browser that leaves or is dropped takes its waiting commands along, and
// a message read from it afterwards goes nowhere.
TEST_F(BridgeTest, NothingOfABrowserThatWentReachesThePlayer) {
  ConnectModule();
  FakeSink gone, stays;
  const BrowserHub::Id goneId = Join(gone);
  const BrowserHub::Id staysId = Join(stays);
  bridge_->BrowserMessage(goneId, R"({"send": "one"})", now_);
  bridge_->BrowserMessage(goneId, R"({"send": "two"})", now_);
  bridge_->BrowserMessage(staysId, R"({"send": "three"})", now_);
  bridge_->BrowserLeft(goneId);
  bridge_->BrowserMessage(goneId, R"({"send": "four"})", now_);
  for (int i = 0; i < 3; ++i) {
    now_ += kPaceGapMs;
    bridge_->OnTime(now_);
  }
  EXPECT_EQ(transport_.sent, std::vector<std::string>({"one", "three"}));
}

// With too few random bytes for a token there is no session, and a line.
TEST_F(BridgeTest, ALoginWithoutRandomBytesIsRefused) {
  random_.shortOfBytes = true;
  EXPECT_EQ(LogInAs("F\xC3\xBCnf").status, 503);
  ASSERT_FALSE(printed_.empty());
  EXPECT_THAT(printed_.back(), HasSubstr("random"));
}

}  // namespace
