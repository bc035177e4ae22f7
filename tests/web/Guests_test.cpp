// Guests through the bridge: the owner's invite, a guest's login with it,
// the role on the WebSocket, what a guest may send, the end of all guest
// access, who is there, and the fair turns between sessions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "programs/web/Bridge.h"
#include "programs/web/WebLimits.h"
#include "tests/native/ModuleFakes.h"
#include "tests/web/BridgeReceived.h"
#include "tests/web/WebFakes.h"

namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using web_test::CountingRandom;
using web_test::FakeSink;
using web_test::FakeTransport;
using web_test::Framed;

// A guest may send Next, Play= with digits, and Status. Stop and Volume carry no "guest" entry and
// remain the owner's.
constexpr char kButtons[] = R"({
  "buttons": [{"send": "Next", "guest": true}, {"send": "Stop"}],
  "slider": {"send": "Volume={value}"},
  "list": {"send": "Play={number}", "guest": true},
  "guests": ["Status"]
})";

// Drives the bridge by direct calls, with fakes for the module's transport, the random source and
// the key derivation. Time is whatever now_ says, so nothing expires unless a test moves it.
// bridge_ is declared last and therefore destroyed first, while the fakes and passwordFile_ that
// it refers to still exist.
class GuestsTest : public ::testing::Test {
 protected:
  GuestsTest() {
    BridgeSetup setup;
    setup.buttons = kButtons;
    setup.password = "geheim";
    setup.module = "127.0.0.1:7620";
    // Reads the member at each call, so a test changes the password file by assigning
    // passwordFile_.
    setup.readPasswordFile = [this] { return passwordFile_; };
    setup.phoneUrls = [] { return std::vector<std::string>{"http://192.168.1.20:7621/", "http://10.0.0.5:7621/"}; };
    bridge_ = std::make_unique<Bridge>(transport_, random_, kdf_, std::move(setup));
    bridge_->Start(now_);
  }

  // Plays the module's side of the login, then clears what the bridge wrote meanwhile, so that
  // later checks of sent start from nothing. Tests about sessions and invites alone can do without
  // it.
  void ConnectModule() {
    bridge_->ModuleConnected(now_);
    bridge_->ModuleReceived(now_, Framed("PasswordOK"));
    transport_.sent.clear();
  }

  // Host and origin agree, as they do for the bridge's own page; a test that changes one has to
  // change the other. The peer is the same in every request, so failed logins and failed invites
  // add up for one address.
  HttpRequest Request(const std::string& method, const std::string& target, const std::string& body = "",
                      const std::string& cookie = "") {
    HttpRequest request;
    request.method = method;
    request.target = target;
    request.host = "127.0.0.1:7621";
    request.origin = "http://127.0.0.1:7621";
    request.body = body;
    request.cookie = cookie;
    request.peer = "192.168.1.30";
    return request;
  }

  // Cuts "name=value; Path=/..." at the first semicolon, which leaves the form a browser sends
  // back. Without a Set-Cookie header the result is empty, and a request made with it has no
  // session.
  static std::string CookieOf(const HttpResponse& response) {
    for (const auto& [name, value] : response.headers)
      if (name == "Set-Cookie") return value.substr(0, value.find(';'));
    return "";
  }

  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns one.
  std::string OwnerCookie() {
    const HttpResponse login = bridge_->Handle(Request("POST", "/login", R"({"password": "geheim"})"), now_);
    EXPECT_EQ(login.status, 204);
    return CookieOf(login);
  }

  // /invite gives the current token and /invite/renew replaces it. The owner's cookie is needed
  // for both.
  std::string InviteToken(const std::string& owner, const std::string& path = "/invite") {
    const HttpResponse invite = bridge_->Handle(Request("POST", path, "", owner), now_);
    EXPECT_EQ(invite.status, 200);
    return json::parse(invite.body).value("token", "");
  }

  HttpResponse GuestLogin(const std::string& token) {
    return bridge_->Handle(Request("POST", "/guest", json{{"invite", token}}.dump()), now_);
  }

  BrowserHub::Id Join(FakeSink& sink, const std::string& cookie) {
    HttpRequest request = Request("GET", "/ws", "", cookie);
    const Bridge::Admission admission = bridge_->Admit(request, sink, now_);
    EXPECT_FALSE(admission.refusal);
    return admission.browser;
  }

  // Takes out what has arrived since the last call, so tests also call it just to clear the
  // joining messages before the step they check.
  std::vector<json> Received(FakeSink& sink, BrowserHub::Id id) { return web_test::Received(*bridge_, sink, id); }

  // The module logged in, the owner and a guest each with a WebSocket whose
  // joining messages are read.
  struct Pair {
    FakeSink ownerSink, guestSink;
    BrowserHub::Id owner = 0, guest = 0;
  };
  // Fills a Pair the caller owns, because the bridge goes on writing to the sinks inside it and
  // they must not move. The owner logs in first, since the guest's invite needs that cookie. Both
  // sinks are read at the end, so the next message in each is the answer to what the test does.
  void JoinOwnerAndGuest(Pair& pair) {
    ConnectModule();
    const std::string owner = OwnerCookie();
    pair.guest = Join(pair.guestSink, CookieOf(GuestLogin(InviteToken(owner))));
    pair.owner = Join(pair.ownerSink, owner);
    Received(pair.guestSink, pair.guest);
    Received(pair.ownerSink, pair.owner);
  }

  // 204 means that the session lives, for owner and guest alike, and 401 that it has ended or
  // never was.
  int SessionStatus(const std::string& cookie) { return bridge_->Handle(Request("GET", "/session", "", cookie), now_).status; }

  std::uint64_t now_ = 10'000;
  FakeTransport transport_;
  CountingRandom random_;
  FakeKdf kdf_;
  std::optional<std::string> passwordFile_ = std::string("geheim");
  std::unique_ptr<Bridge> bridge_;
};

TEST_F(GuestsTest, TheOwnersInviteLetsAGuestIn) {
  const std::string owner = OwnerCookie();
  const HttpResponse invite = bridge_->Handle(Request("POST", "/invite", "", owner), now_);
  ASSERT_EQ(invite.status, 200);
  const json body = json::parse(invite.body);
  const std::string token = body["token"];
  EXPECT_THAT(token, ::testing::MatchesRegex("[0-9a-f]{32}"));  // 128 bits
  // The owner's browser came over loopback: the link names an address a phone reaches.
  EXPECT_EQ(body["link"], "http://192.168.1.20:7621/#invite=" + token);
  EXPECT_EQ(InviteToken(owner), token);  // the same until renewed

  HttpRequest fromPhone = Request("POST", "/invite", "", owner);
  fromPhone.host = "10.0.0.5:7621";
  fromPhone.origin = "http://10.0.0.5:7621";
  EXPECT_EQ(json::parse(bridge_->Handle(fromPhone, now_).body)["link"], "http://10.0.0.5:7621/#invite=" + token);

  const HttpResponse guest = GuestLogin(token);
  EXPECT_EQ(guest.status, 204);
  EXPECT_THAT(guest.headers, ::testing::Contains(std::pair<std::string, std::string>(
                                 "Set-Cookie", CookieOf(guest) + "; Path=/; HttpOnly; SameSite=Strict")));
  EXPECT_EQ(SessionStatus(CookieOf(guest)), 204);
}

// 401 says that there is no session, 403 that there is one but it may not do this. The foreign
// request carries the owner's valid cookie, so its 403 comes from the origin alone.
TEST_F(GuestsTest, RefusesInvitesToAnyoneButTheOwner) {
  const std::string owner = OwnerCookie();
  const std::string guest = CookieOf(GuestLogin(InviteToken(owner)));
  struct Case {
    const char* name;
    HttpRequest request;
    int status;
  };
  HttpRequest foreign = Request("POST", "/invite", "", owner);
  foreign.origin = "http://evil.example";
  const Case cases[] = {
      {"no session", Request("POST", "/invite"), 401},
      {"a guest", Request("POST", "/invite", "", guest), 403},
      {"a guest renewing", Request("POST", "/invite/renew", "", guest), 403},
      {"another site's page", foreign, 403},
      {"GET", Request("GET", "/invite", "", owner), 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bridge_->Handle(c.request, now_).status, c.status);
  }
  EXPECT_EQ(SessionStatus(guest), 204);  // a guest's try ended nothing
}

// Wrong invites count in the same pause per address as wrong passwords.
TEST_F(GuestsTest, AWrongInviteCountsLikeAWrongPassword) {
  // Fetched before the wrong tries, since the owner's login would be refused during the pause as
  // well. One wrong password and two wrong invites make the three 401 answers after which the
  // address has to wait.
  const std::string token = InviteToken(OwnerCookie());
  EXPECT_EQ(bridge_->Handle(Request("POST", "/guest", R"({"token": "x"})"), now_).status, 400);
  EXPECT_EQ(bridge_->Handle(Request("POST", "/login", R"({"password": "falsch"})"), now_).status, 401);
  EXPECT_EQ(GuestLogin(std::string(32, '0')).status, 401);
  EXPECT_EQ(GuestLogin("").status, 401);
  const HttpResponse paused = GuestLogin(token);  // the right one waits too
  EXPECT_EQ(paused.status, 429);
  EXPECT_EQ(json::parse(paused.body)["retry_after"], 1);
  EXPECT_EQ(bridge_->Handle(Request("POST", "/login", R"({"password": "geheim"})"), now_).status, 429);
  // The clock counts milliseconds, so this is exactly the one second that retry_after named. The
  // two tries refused with 429 have not pushed the end of the pause further away.
  now_ += 1000;
  EXPECT_EQ(GuestLogin(token).status, 204);
}

// A new password in the file ends every session; the old invite goes too.
TEST_F(GuestsTest, ANewPasswordEndsTheInviteToo) {
  const std::string token = InviteToken(OwnerCookie());
  const std::string guest = CookieOf(GuestLogin(token));
  passwordFile_ = "neu";
  // The file is looked at from OnTime once the poll interval has passed, so both the step and the
  // call are needed before the sessions end.
  now_ += kPasswordFilePollMs;
  bridge_->OnTime(now_);
  EXPECT_EQ(SessionStatus(guest), 401);
  EXPECT_EQ(GuestLogin(token).status, 401);
  const HttpResponse login = bridge_->Handle(Request("POST", "/login", R"({"password": "neu"})"), now_);
  ASSERT_EQ(login.status, 204);
  // The old owner's cookie died with the old password, so the new invite has to be asked for with
  // the new login's.
  const std::string renewed = InviteToken(CookieOf(login));
  EXPECT_NE(renewed, token);
  EXPECT_EQ(GuestLogin(renewed).status, 204);
}

// An invite not yet made must not equal an empty one, which a plain comparison of two empty
// strings would let through.
TEST_F(GuestsTest, NoInviteBeforeTheOwnerAsksForOne) {
  EXPECT_EQ(GuestLogin("").status, 401);
  EXPECT_EQ(GuestLogin(std::string(32, 'a')).status, 401);
}

TEST_F(GuestsTest, RenewingEndsEveryGuestAtOnce) {
  const std::string owner = OwnerCookie();
  const std::string oldToken = InviteToken(owner);
  // One token lets in any number of guests, each with a session of its own; renewing has to end
  // both of these.
  const std::string guest = CookieOf(GuestLogin(oldToken));
  const std::string other = CookieOf(GuestLogin(oldToken));
  FakeSink guestSink, otherSink, ownerSink;
  Join(guestSink, guest);
  Join(otherSink, other);

  const BrowserHub::Id ownerId = Join(ownerSink, owner);
  // Clears the owner's joining messages, so the comparison below sees just what the renewal
  // causes: a single message, although two guests went.
  Received(ownerSink, ownerId);
  const std::string newToken = InviteToken(owner, "/invite/renew");
  EXPECT_NE(newToken, oldToken);
  // The owner learns at once, before the guests' sockets have closed.
  EXPECT_EQ(Received(ownerSink, ownerId), (std::vector<json>{{{"present", {{"owners", 1}, {"guests", 0}}}}}));
  EXPECT_TRUE(guestSink.dropped);
  EXPECT_TRUE(otherSink.dropped);
  EXPECT_FALSE(ownerSink.dropped);
  EXPECT_EQ(SessionStatus(guest), 401);
  EXPECT_EQ(SessionStatus(owner), 204);
  FakeSink again;
  // The same dead cookie gets 403 on the WebSocket, where /session answers 401.
  const Bridge::Admission refused = bridge_->Admit(Request("GET", "/ws", "", guest), again, now_);
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->status, 403);
  EXPECT_EQ(GuestLogin(oldToken).status, 401);
  EXPECT_EQ(GuestLogin(newToken).status, 204);
}

// The first message says the role, beside the state; owners learn who is
// there, at once and at each change.
TEST_F(GuestsTest, TheWebSocketSaysTheRoleAndOwnersSeeWhoIsThere) {
  ConnectModule();
  const std::string owner = OwnerCookie();
  FakeSink ownerSink;
  const BrowserHub::Id ownerId = Join(ownerSink, owner);
  EXPECT_EQ(Received(ownerSink, ownerId), (std::vector<json>{{{"state", "connected"}, {"role", "owner"}},
                                                             {{"present", {{"owners", 1}, {"guests", 0}}}}}));

  const std::string guest = CookieOf(GuestLogin(InviteToken(owner)));
  FakeSink guestSink, secondTab;
  const BrowserHub::Id guestId = Join(guestSink, guest);
  EXPECT_EQ(Received(guestSink, guestId), (std::vector<json>{{{"state", "connected"}, {"role", "guest"}}}));
  const BrowserHub::Id tabId = Join(secondTab, guest);  // the same guest, one person
  Received(secondTab, tabId);
  // Two joins but one message: people are counted by session, so the second tab changes no number
  // and sends the owner nothing.
  EXPECT_EQ(Received(ownerSink, ownerId), (std::vector<json>{{{"present", {{"owners", 1}, {"guests", 1}}}}}));

  FakeSink ownerTab;
  const BrowserHub::Id ownerTabId = Join(ownerTab, owner);
  // A new owner tab is told the counts on joining, after the message with state and role, hence
  // back().
  EXPECT_EQ(Received(ownerTab, ownerTabId).back(), json({{"present", {{"owners", 1}, {"guests", 1}}}}));
  EXPECT_TRUE(Received(ownerSink, ownerId).empty());  // nothing changed for it

  bridge_->BrowserLeft(guestId);
  EXPECT_TRUE(Received(ownerSink, ownerId).empty());  // the guest's other tab is still there
  bridge_->BrowserLeft(tabId);
  EXPECT_EQ(Received(ownerSink, ownerId), (std::vector<json>{{{"present", {{"owners", 1}, {"guests", 0}}}}}));
}

TEST_F(GuestsTest, AGuestSendsOnlyWhatTheButtonsFileAllows) {
  Pair pair;
  JoinOwnerAndGuest(pair);
  struct Case {
    bool guest;
    const char* text;
    bool sent;
  };
  // "Play=3;Stop" fails because {number} takes digits alone and the whole text has to match. The
  // owner's "anything" goes through, so the rules do not touch owners.
  const Case cases[] = {
      {true, "Next", true},        {true, "Play=3", true},     {true, "Status", true},
      {true, "Stop", false},       {true, "Volume=10", false}, {true, "Play=3;Stop", false},
      {true, "Password=x", false}, {true, "anything", false},  {false, "Stop", true},
      {false, "Volume=10", true},  {false, "anything", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The module never answers in this test, so the time step is what makes room for the next
    // command. sent is cleared after OnTime, so that whatever OnTime itself releases is not taken
    // for this case's command.
    now_ += kPaceGapMs;
    bridge_->OnTime(now_);
    transport_.sent.clear();
    FakeSink& sink = c.guest ? pair.guestSink : pair.ownerSink;
    const BrowserHub::Id who = c.guest ? pair.guest : pair.owner;
    bridge_->BrowserMessage(who, json{{"send", c.text}, {"id", 5}}.dump(), now_);
    // A refused command must leave no trace on the transport; an error to the guest alone would
    // not show that. The id comes back in either answer, so the page can tell which command it
    // belongs to.
    EXPECT_EQ(transport_.sent, c.sent ? std::vector<std::string>{c.text} : std::vector<std::string>{});
    const std::vector<json> got = Received(sink, who);
    ASSERT_EQ(got.size(), 1u);
    if (c.sent) {
      EXPECT_EQ(got[0], json({{"sent", 5}}));
    } else {
      EXPECT_EQ(got[0], json({{"error", "guests may not send this"}, {"id", 5}}));
    }
  }
}

// A guest's flood: 32 of it wait, the rest is refused, and the owner's
// command goes after one of the guest's.
TEST_F(GuestsTest, AFloodWaitsInItsOwnTurns) {
  Pair pair;
  JoinOwnerAndGuest(pair);
  // The clock stands still, so the first command goes out and the others queue behind it.
  for (int i = 0; i < 50; ++i) bridge_->BrowserMessage(pair.guest, json{{"send", "Next"}, {"id", i}}.dump(), now_);
  std::size_t refused = 0;
  for (const json& message : Received(pair.guestSink, pair.guest)) {
    if (!message.contains("error")) continue;
    ++refused;
    EXPECT_THAT(message["error"].get<std::string>(), HasSubstr("32 commands waiting"));
  }
  // 50 sent, 1 gone at once and 32 waiting leave 17 refusals.
  EXPECT_EQ(refused, 50 - 1 - kMaxQueuedPerSender);  // one went at once
  bridge_->BrowserMessage(pair.owner, R"({"send": "Status", "id": "owner"})", now_);
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    // Each answer from the module releases one more command without any time passing. The guest is
    // next in turn, then the owner, then the guest again; in arrival order the owner's Status
    // would have come after all 32.
    bridge_->ModuleReceived(now_, Framed("Status|Playing|1|x"));
    order.push_back(transport_.sent.back());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Next", "Status", "Next", "Next"}));
}

// An invite passed round, or a script with it, cannot push the owner out:
// guests' sessions end guests' at their cap, and some WebSockets stay free
// for owners.
TEST_F(GuestsTest, GuestsLeaveRoomForTheOwner) {
  const std::string owner = OwnerCookie();  // idle longest from here on
  const std::string token = InviteToken(owner);
  std::vector<std::string> guests;
  for (std::size_t i = 0; i < kMaxSessions; ++i) {
    // Gives each login its own millisecond, so that which session has idled longest is never a
    // tie.
    now_ += 1;
    guests.push_back(CookieOf(GuestLogin(token)));
  }
  EXPECT_EQ(SessionStatus(owner), 204);
  EXPECT_EQ(SessionStatus(guests.back()), 204);
  // The guests that remain are the last kMaxGuestSessions of them. Were the caps 8 and 6, guests 0
  // and 1 would be out: index 8 - 6 - 1 = 1 is the last one ended and index 2 the first one kept.
  // The owner has idled longer than any of them and still stays.
  EXPECT_EQ(SessionStatus(guests[kMaxSessions - kMaxGuestSessions - 1]), 401);  // the idlest guests made room
  EXPECT_EQ(SessionStatus(guests[kMaxSessions - kMaxGuestSessions]), 204);

  // Sized once, so the sinks keep their addresses while the bridge holds on to them.
  std::vector<FakeSink> sinks(kMaxBrowsers);
  std::size_t joined = 0;
  // All these sockets belong to one guest session, so this cap counts connections and not people.
  for (; joined < kMaxGuestBrowsers; ++joined) Join(sinks[joined], guests.back());
  const Bridge::Admission refused = bridge_->Admit(Request("GET", "/ws", "", guests.back()), sinks[joined], now_);
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->status, 503);
  // The sink just refused to a guest is taken by the owner, with the same number of sockets open;
  // Join itself checks that there is no refusal.
  Join(sinks[joined], owner);
}

}  // namespace
