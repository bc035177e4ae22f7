// The module as a whole against fakes of the platform: start-up, the watchdog,
// both links and the handlers that run nested inside an event-loop pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Einstellungen.h"
#include "link/Framing.h"
#include "link/Limits.h"
#include "tests/native/FakeSettings.h"
#include "tests/native/ModuleFakes.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The path is one part of the key under which the fake settings store holds a value, next to the
// section and the name. The module has to ask for this very file, or it finds none of the values
// the tests put in.
const std::string kSettingsFile = "C:\\AppData\\Lyrabel 6\\Module\\Taveno.ini";
const std::string kModuleFile = "C:\\AppData\\Lyrabel 6\\Module\\Module.ini";

// Takes the framed bytes out of FrameText's result, so it is meant for texts that fit a frame, at
// most kMaxPayload bytes. A frame is four bytes longer than its text: "play" becomes 8 bytes.
std::string Frame(std::string_view text) { return FrameText(text).value(); }

// One module with its fake platform.
struct World {
  // The members, the module among them, are built before this body runs, so the settings written
  // here are there for Initialize and Load. The store is shared by the whole process: making
  // another World wipes it, which is why a test sets its own values after making the World and
  // before Start.
  World() {
    fake_settings::Files().clear();
    // The same number as FakeHost::window. With another value Exists says no and the module ends
    // during Load.
    fake_settings::Files()[{kModuleFile, "Einstellungen", "AppCommPort"}] = "4242";
    fake_settings::Files()[{kSettingsFile, "Settings", "Port"}] = "24001";
    fake_settings::Files()[{kSettingsFile, "Settings", "Password"}] = "secret";
    // The handler captures this, and the module refers to its sibling members, so a World has to
    // stay where it was built.
    appComm.onChange = [this] { module.AppComm_Change(); };
    // Deliver calls through this pointer without testing it, so it must be set before the first
    // Arrive.
    winsock1.events = &module.Winsock1Events();
  }
  // Before Start: every message goes into the debug log.
  static void LogOn() { fake_settings::Files()[{kSettingsFile, "Settings", "DebugMode"}] = "1"; }

  // Initialize sets up the common controls and Load does the rest, from the instance test to the
  // watchdog timer. The default argument is the one that runs the link; others open the settings
  // window.
  void Start(std::string_view argument = "/Mod") {
    module.Initialize();
    module.Load(argument);
  }
  // Goes through a real login and then clears what it left in sent and received, so a test sees
  // only what follows. The debug lines and the journal are kept, and a test that compares them
  // clears them itself. A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
  void StartLoggedIn() {
    Start();
    Connect();
    Arrive(Frame("Password=secret"));
    ASSERT_TRUE(module.Client().LoggedIn());
    winsock1.sent.clear();
    host.received.clear();
  }
  // Requests take their number from the same counter as listeners, so no two share one: after
  // Start the listener is 1, the first client 2, and the listener after that client 3. The tests
  // for late events rest on this.
  void Connect(const std::string& peer = "10.0.0.1") {
    winsock1.peer = peer;
    module.Winsock1Events().Winsock1_ConnectionRequest(++winsock1.lastId);
  }
  // Adds to what the socket already holds and then gives notice. While the connection is frozen or
  // closed nothing is delivered, and the bytes stay in waiting until a thaw or a later Arrive.
  void Arrive(const std::string& bytes) {
    winsock1.waiting += bytes;
    winsock1.Deliver();
  }
  // Runs the module's Change handler before it returns, provided the text differs from what is in
  // the box. Called from a queued event or a host hook, it therefore runs nested in whatever the
  // module is doing.
  void HostWrites(const std::string& text) { appComm.SetText(text); }
  // Moves the clock on by ms, firing the timers that fall due on the way in
  // the order they fall due; one that is not stopped fires again an interval
  // later, as a window timer does.
  void Advance(std::uint64_t ms) {
    // The end is fixed before the loop because now moves with each timer that fires. A timer due
    // exactly at the end still fires, so Advance(30'000) reaches a deadline of 30,000 ms and
    // Advance(29'999) does not.
    const std::uint64_t end = timers.now + ms;
    for (;;) {
      // Searched afresh on each turn, since the handler that just ran may have started or stopped
      // timers. Of two due at the same moment the one with the smaller TimerId goes first, as the
      // map is ordered by it.
      auto next = std::min_element(timers.due.begin(), timers.due.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
      if (next == timers.due.end() || next->second > end) break;
      // Copied before firing: a handler that stops its own timer erases the entry next points to.
      const TimerId id = next->first;
      timers.now = next->second;
      // Set before the handler runs, so that a Start or Stop inside it has the last word. Done
      // afterwards, it would touch an erased entry or push a restarted timer back. An interval of
      // 0 would keep the loop from ending.
      next->second += timers.running.at(id);
      Fire(id);
    }
    timers.now = end;
  }
  // How often the module has listened since the journal was cleared.
  long Listens() const {
    // rfind with position 0 can match only at the start, which makes it a prefix test. Attempts
    // that are refused count too, because the fake writes its journal line before it refuses.
    return std::count_if(journal.begin(), journal.end(), [](const std::string& e) { return e.rfind("listen", 0) == 0; });
  }
  // A timer, and then what its handler posted, as the top of the loop runs it.
  void Fire(TimerId id) {
    // Tests that call module.TimerFired directly leave out the pass, so whatever the handler
    // posted stays in the queue.
    module.TimerFired(id);
    pump.RunOnePass();
  }
  // The event runs in the next pass, wherever that comes from: queued before an Arrive that makes
  // the module answer, it runs nested right after that answer is sent.
  void Later(std::function<void()> event) { pump.queue.push_back(std::move(event)); }
  bool LoggedIn() const { return module.Client().LoggedIn(); }

  // The journal comes first and the module last on purpose. Members are built in this order and
  // destroyed in reverse, so the fakes find the journal and pump they refer to, and the module is
  // gone before the platform it uses.
  Journal journal;
  FakeStartup startup{journal};
  FakePump pump;
  FakeEndpoint winsock1{journal, pump};
  FakeHost host{journal};
  FakeAppComm appComm;
  FakeTimers timers{journal};
  FakeDebug debug;
  FakeWindow window{journal};
  FakeKdf kdf;
  Einstellungen module{ModulePlatform{startup, winsock1, host, appComm, pump, timers, debug, window, kdf}};
};

// The fixture is itself a World, so a test body uses its members directly. Tests that run a table
// of cases make a fresh World per row instead, to keep failures, pauses and journal lines from
// carrying over.
class Module : public testing::Test, public World {};

// A second module in the same fake world, for tables of start-ups.
struct Restart {
  // Shares the fakes but not their wiring: winsock1.events and appComm.onChange still lead to the
  // World's own module. A test that wants this module to see an event must call its handler
  // directly.
  explicit Restart(World& w)
      : module{ModulePlatform{w.startup, w.winsock1, w.host, w.appComm, w.pump, w.timers, w.debug, w.window, w.kdf}} {}
  Einstellungen module;
};

// ---- start-up and shutdown ----

TEST_F(Module, StartsInTheGivenOrder) {
  Start();
  // Register goes out before the listen, so a host that answers it with AppClose can stop the
  // start before a port is open. 777 is the module's own mailbox handle, which tells the host
  // where to answer.
  EXPECT_THAT(journal, ElementsAre("common controls", "instance test", "host 777|Register", "listen 24001",
                                   "timer 1 5000"));
  EXPECT_EQ(module.Host().HostWindow(), 4242);
}

// Refusing the instance ends Load at once: no Register, no listener, no timer and no settings
// window.
TEST_F(Module, AnotherInstanceEndsTheProcessBeforeAnythingIsRead) {
  startup.anotherRunning = true;
  Start();
  EXPECT_THAT(journal, ElementsAre("common controls", "instance test"));
}

TEST_F(Module, AnyOtherArgumentOpensTheSettingsWindowWithoutReadingModuleIni) {
  // The argument must match "/Mod" exactly. Case counts, and blanks before or behind are not
  // trimmed, so "/Mod " opens the settings window as the empty argument does.
  for (const char* argument : {"", "/mod", "/MOD", "/Mod x", "/Mod ", " /Mod", "Mod"}) {
    SCOPED_TRACE(argument);
    journal.clear();
    Restart restart(*this);
    Einstellungen& other = restart.module;
    other.Initialize();
    other.Load(argument);
    // The 24001 comes from the settings file, so that one is read on this path as well. The host
    // window stays 0 because AppCommPort is not taken up.
    EXPECT_THAT(journal, ElementsAre("common controls", "instance test", "settings window 24001"));
    EXPECT_EQ(other.Host().HostWindow(), 0);
  }
}

TEST_F(Module, EndsAtOnceWhenTheMailboxWindowIsMissing) {
  // Two values that are no number, a zero, and a number that belongs to no window. The fake knows
  // only window 4242, so the four end alike.
  for (const char* value : {"", "abc", "0", "99"}) {
    SCOPED_TRACE(value);
    journal.clear();
    fake_settings::Files()[{kModuleFile, "Einstellungen", "AppCommPort"}] = value;
    Restart restart(*this);
    Einstellungen& other = restart.module;
    // Load alone, without Initialize, which is why the expected journal has no "common controls"
    // in it.
    other.Load("/Mod");
    EXPECT_THAT(journal, ElementsAre("instance test", "window closed"));
    EXPECT_FALSE(other.Running());
  }
}

TEST_F(Module, RegisterLostToAFullMailboxIsNotRetriedAndTheModuleListensAllTheSame) {
  // The query reports six characters waiting, so the module does not write over them. The start
  // goes on without the Register, and the tick below does not send it later.
  host.text = "unread";
  Start();
  EXPECT_THAT(host.received, IsEmpty());
  EXPECT_EQ(winsock1.state, kStateListening);
  module.TimerFired(TimerId::Watchdog);
  EXPECT_THAT(host.received, IsEmpty());
}

TEST_F(Module, WatchdogEndsTheModuleOnceTheMailboxIsGoneWithoutTellingTheClient) {
  StartLoggedIn();
  // A first tick with the host still there shows that it is the missing window, and not the tick,
  // that ends the module.
  module.TimerFired(TimerId::Watchdog);
  EXPECT_FALSE(window.closed);
  host.alive = false;
  module.TimerFired(TimerId::Watchdog);
  EXPECT_TRUE(window.closed);
  EXPECT_FALSE(timers.Running(TimerId::Watchdog));
  EXPECT_EQ(winsock1.state, kStateClosed);
  // Unlike AppClose from the host, which is passed on to a logged-in client, this end closes the
  // connection without a word.
  EXPECT_THAT(winsock1.sent, IsEmpty());
}

TEST_F(Module, AppCloseWhileRegisterIsSentEndsStartUpBeforeListening) {
  // Armed before Start, so it goes off in the query that comes ahead of Register. Start-up has to
  // notice, once that call returns, that the module ended inside it; otherwise it would go on to
  // listen and start the watchdog with the window already closed.
  host.duringQuery = [this] { HostWrites("AppClose"); };
  Start();
  EXPECT_TRUE(window.closed);
  EXPECT_THAT(journal, testing::Not(testing::Contains(testing::StartsWith("listen"))));
  EXPECT_FALSE(timers.Running(TimerId::Watchdog));
}

TEST_F(Module, ListenThatFailsIsTriedAgainAtEachWatchdogTickAndTheDebugLineSaysWhy) {
  // The number in refusal shows up in the debug line. Where it is 0 or left out, the reason
  // carries no Winsock number at all.
  struct Case {
    ListenResult refusal;
    const char* reason;
  } cases[] = {
      {{ListenFailure::PortInUse, 10048}, "in use by another program (Winsock error 10048)"},
      {{ListenFailure::PortInUse, 10013}, "in use by another program (Winsock error 10013)"},
      {{ListenFailure::NotATcpPort}, "not a TCP port (1 to 65535)"},
      {{ListenFailure::Other, 10047}, "the socket layer refused (Winsock error 10047)"},
      {{ListenFailure::Other, 0}, "the socket layer could not be set up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    World fresh;
    // Must follow the making of fresh, whose constructor empties the shared settings.
    fake_settings::Files()[{kSettingsFile, "Settings", "DebugMode"}] = "1";
    fresh.winsock1.listenWorks = false;
    fresh.winsock1.refusal = c.refusal;
    fresh.Start();
    const std::string line =
        std::string("** cannot listen on port 24001: ") + c.reason + "; trying again at the next watchdog tick";
    // The newest line stands first, so the Register from before the listen is at the end.
    EXPECT_THAT(fresh.debug.lines, ElementsAre(line, "AC>Register"));
    fresh.module.TimerFired(TimerId::Watchdog);
    // A tick that fails again adds the same line again; repeats are not folded into one.
    EXPECT_THAT(fresh.debug.lines, ElementsAre(line, line, "AC>Register"));
    fresh.winsock1.listenWorks = true;
    fresh.module.TimerFired(TimerId::Watchdog);
    EXPECT_EQ(fresh.winsock1.state, kStateListening);
    EXPECT_EQ(fresh.debug.lines.size(), 3u) << "listening is not logged";
  }
}

TEST_F(Module, ListenThatFailsShowsNothingWithoutDebugMode) {
  winsock1.listenWorks = false;
  Start();
  module.TimerFired(TimerId::Watchdog);
  EXPECT_THAT(debug.lines, IsEmpty());
  // One attempt at start-up and one at the tick: the retry does not depend on the debug mode.
  EXPECT_EQ(Listens(), 2);
}

// ---- client link ----

TEST_F(Module, LoginAnswersAndOnlyALoggedInClientReachesTheHost) {
  Start();
  Connect();
  host.received.clear();
  // Before the login a command is dropped without an answer, and so is "password=secret", since
  // the name must be spelled with a capital P. Only the third frame is a login, so only one answer
  // comes back.
  Arrive(Frame("play") + Frame("password=secret") + Frame("Password=wrong"));
  EXPECT_EQ(winsock1.sent, Frame("PasswordWrong"));
  EXPECT_THAT(host.received, IsEmpty());
  // Once logged in, "Password=x" is still checked and answered and does not reach the host, while
  // "password=y" is a command like any other. The bar and the line break in the second frame pass
  // through unchanged.
  Arrive(Frame("Password=secret") + Frame("a|b\r\nc") + Frame("Password=x") + Frame("password=y"));
  EXPECT_EQ(winsock1.sent, Frame("PasswordWrong") + Frame("PasswordOK") + Frame("PasswordWrong"));
  EXPECT_THAT(host.received, ElementsAre("777|a|b\r\nc", "777|password=y"));
  EXPECT_TRUE(module.Client().LoggedIn()) << "a wrong password does not log a client out";
}

TEST_F(Module, PasswordValueEndsAtTheNextEqualsSign) {
  // The value is what stands between the first equals sign and the next, or the end. "Password==x"
  // gives an empty value and matches an empty password; "Password=secret=more" gives "secret". A
  // stored "a=b" cannot be matched, because the login for it yields "a".
  struct Case {
    const char* stored;
    const char* login;
    bool ok;
  } cases[] = {
      {"", "Password=", true},       {"", "Password==x", true},  {"", "Password=x", false},
      {"a=b", "Password=a=b", false}, {"secret", "Password=secret=more", true},
      {"Secret", "Password=secret", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login);
    fake_settings::Files()[{kSettingsFile, "Settings", "Password"}] = c.stored;
    Restart restart(*this);
    Einstellungen& other = restart.module;
    other.Load("/Mod");
    other.Winsock1Events().Winsock1_ConnectionRequest(++winsock1.lastId);
    winsock1.sent.clear();
    // Handed to this module directly, as Deliver would give the bytes to the fixture's module. The
    // connection number is the one Accept stored in the fake, and the handler ignores any other.
    other.Winsock1Events().Winsock1_DataArrival(winsock1.connection, Frame(c.login));
    EXPECT_EQ(winsock1.sent, Frame(c.ok ? "PasswordOK" : "PasswordWrong"));
    EXPECT_EQ(other.Client().LoggedIn(), c.ok);
  }
}

TEST_F(Module, ALoginThatCannotBeCheckedIsRefused) {
  fake_settings::Files()[{kSettingsFile, "Settings", "DebugMode"}] = "1";
  Start();
  Connect();
  // Turned on only after the connect, so that it is the check of this login that fails. The client
  // gets the same answer as for a wrong password; the cause appears only in the debug log.
  kdf.fails = true;
  Arrive(Frame("Password=secret"));
  EXPECT_EQ(winsock1.sent, Frame("PasswordWrong"));
  EXPECT_FALSE(module.Client().LoggedIn());
  EXPECT_THAT(debug.lines, testing::Contains("** password check failed: no provider"));
}

TEST_F(Module, ACommandRightBehindTheLoginIsHandedOn) {
  Start();
  Connect();
  // The command arrives while the module runs its pass after "PasswordOK".
  Later([this] { Arrive(Frame("next")); });
  // The reply to the login triggers the pass, and "next" comes in while the login's handler is
  // still running. It must count as sent after the login, or it would be dropped as a command from
  // a client not logged in.
  Arrive(Frame("Password=secret"));
  EXPECT_THAT(host.received, ElementsAre("777|Register", "777|next"));
}

TEST_F(Module, EmptyFramesAreSkippedWithoutHoldingBackTheFramesBehind) {
  LogOn();
  StartLoggedIn();
  debug.lines.clear();
  Arrive(Frame("") + Frame("one") + Frame("") + Frame("two"));
  EXPECT_THAT(host.received, ElementsAre("777|one", "777|two"));
  // Read from the end, each command is handled to completion before the next is taken up. The
  // empty frames leave no line and send nothing to the host.
  EXPECT_THAT(debug.lines, ElementsAre("AC>two", "NW<two", "AC>one", "NW<one"));
  EXPECT_THAT(winsock1.sent, IsEmpty());
}

TEST_F(Module, FramesSplitAndJoinedAnyWayArriveInOrder) {
  StartLoggedIn();
  // The payload in the middle holds both the start and the end byte, so a reader that looked for
  // the end byte instead of using the length would cut it short. The "noise" in front has no start
  // byte and is skipped.
  const std::string stream = "noise" + Frame("first") + Frame(std::string("\x02\x03|\x02", 4)) + Frame("last");
  // One arrival per byte makes every place inside the frames a split, including between the two
  // length bytes.
  for (char byte : stream) Arrive(std::string(1, byte));
  EXPECT_THAT(host.received, ElementsAre("777|first", std::string("777|\x02\x03|\x02", 8), "777|last"));
  EXPECT_TRUE(module.Client().ReceiveBuffer().empty());
}

// Handlers that run nested: in the pass of the event loop after a send to the
// client, and while the module waits on the host's mailbox (its query for the
// text, its write). Each row arms one nested event, then lets bytes arrive.
TEST_F(Module, HandlersRunNestedKeepTheOrderAndTouchNothingOfAConnectionThatHasEnded) {
  enum Where { InThePass, InTheQuery, InTheWrite };
  // Announces 65535 bytes and has no end byte where one is due, so it makes no frame. With its
  // three leading bytes it is 1,048,579 bytes long, just past the bound of 1,048,576.
  const std::string flood = std::string("\x02\xff\xff", 3) + std::string(kMaxUnframedBytes, 'h');
  const std::string login = Frame("Password=secret");
  const std::string wrong = Frame("Password=nope");
  const auto close = [](World& w) {
    w.winsock1.state = kStateClosed;  // the peer went away
    w.module.Winsock1Events().Winsock1_Close(w.winsock1.connection);
  };
  // The host answers; in the pass after that answer is sent, the next
  // command arrives.
  const auto answerThenNext = [](World& w) {
    // Queued first, because HostWrites sends "ok" to the client and the pass after that send is
    // the one that must find it.
    w.Later([&w] { w.Arrive(Frame("b")); });
    w.HostWrites("ok");
  };
  struct Case {
    const char* what;
    std::string before;  // arrives before the event is armed
    Where where;
    std::function<void(World&)> nested;
    std::string arrives;
    std::vector<std::string> host;  // what the host got
    std::string sent;               // what the client got
    int state;                      // of the endpoint, afterwards
    bool loggedIn;
    long listens;  // how often the module listened again
    bool ended;    // the module has ended
    bool pausedOnReconnect = false;  // the next connection from the address starts paused
  } cases[] = {
      {"an arrival in the pass after the login reply", "", InThePass, [](World& w) { w.Arrive(Frame("b")); },
       login + Frame("a"), {"777|a", "777|b"}, Frame("PasswordOK"), kStateConnected, true, 0, false},
      {"the client's close in the pass after the login reply: the frames behind go with it", "", InThePass, close,
       login + Frame("bye"), {}, Frame("PasswordOK"), kStateListening, true, 1, false},
      {"a new client in the pass: the old frames are not its own", "", InThePass,
       [&](World& w) {
         close(w);
         w.Connect("10.0.0.2");
       },
       login + Frame("old"), {}, Frame("PasswordOK"), kStateConnected, false, 1, false},
      {"the watchdog finding the host gone in the pass", "", InThePass,
       [](World& w) {
         w.host.alive = false;
         w.module.TimerFired(TimerId::Watchdog);
       },
       login + Frame("late"), {}, Frame("PasswordOK"), kStateClosed, true, 0, true},
      {"a flood in the pass after the login reply is dropped once", "", InThePass,
       [&](World& w) { w.Arrive(flood); }, login, {}, Frame("PasswordOK"), kStateListening, true, 1, false},
      {"a host text in the query is handled by itself", login, InTheQuery, [](World& w) { w.HostWrites("nested"); },
       Frame("cmd"), {"777|cmd"}, Frame("nested"), kStateConnected, true, 0, false},
      {"AppClose in the query leaves the command unwritten", login, InTheQuery,
       [](World& w) { w.HostWrites("AppClose"); }, Frame("play"), {}, Frame("AppClose"), kStateClosed, true, 0, true},
      {"a host answer in the query, the next command in the pass after it", login, InTheQuery, answerThenNext,
       Frame("a"), {"777|a", "777|b"}, Frame("ok"), kStateConnected, true, 0, false},
      {"a host answer in the write, the next command in the pass after it", login, InTheWrite, answerThenNext,
       Frame("a"), {"777|a", "777|b"}, Frame("ok"), kStateConnected, true, 0, false},
      {"the client's close in the pass after the answer that starts a pause", wrong + wrong, InThePass, close,
       wrong + login + Frame("vol"), {}, Frame("PasswordWrong"),
       kStateListening, false, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh World for each row, so that failed logins, pauses and armed hooks of one row cannot
    // reach the next.
    World w;
    w.Start();
    w.Connect();
    // Comes before the arming: the answers to these frames run passes of their own, which would
    // otherwise use up the event too early.
    if (!c.before.empty()) w.Arrive(c.before);
    w.host.received.clear();
    w.journal.clear();
    // Remembers how much was sent before, so that the row compares only the answers to its own
    // bytes.
    const std::size_t sentBefore = w.winsock1.sent.size();
    switch (c.where) {
      case InThePass: w.Later([&] { c.nested(w); }); break;
      case InTheQuery: w.host.duringQuery = [&] { c.nested(w); }; break;
      case InTheWrite: w.host.duringWrite = [&] { c.nested(w); }; break;
    }
    // Everything nested has finished by the time this returns, so the checks below see the final
    // state without another pass.
    w.Arrive(c.arrives);
    EXPECT_THAT(w.host.received, testing::ElementsAreArray(c.host));
    EXPECT_EQ(w.winsock1.sent.substr(sentBefore), c.sent);
    EXPECT_EQ(w.winsock1.state, c.state);
    // The login flag outlives a close and is reset by the next connection, so rows that end
    // listening after a right password still expect true.
    EXPECT_EQ(w.LoggedIn(), c.loggedIn);
    EXPECT_EQ(w.Listens(), c.listens);
    EXPECT_EQ(w.window.closed, c.ended);
    EXPECT_TRUE(w.pump.queue.empty()) << "the nested event never ran";
    // The client comes back from 10.0.0.1. Only the last row left a pause behind: its third
    // failure counted before the close in the pass, so the pause has to meet the same address
    // again.
    if (c.state == kStateListening) {
      w.Connect();
      EXPECT_EQ(w.timers.Running(TimerId::ReadPause), c.pausedOnReconnect);
    }
  }
}
// The module ends while a receive loop is in the middle of a message, with
// frames behind it: none of them is handled, logged or answered.
TEST_F(Module, NothingOfTheClientIsHandledOnceTheModuleHasEnded) {
  enum Where { InTheQuery, InTheWrite };
  const auto appClose = [](World& w) { w.HostWrites("AppClose"); };
  // Holds a login between two commands, so the checks can tell that neither a command nor a
  // password was taken up after the end.
  const std::string behind = Frame("b") + Frame("Password=secret") + Frame("c");
  struct Case {
    const char* what;
    Where where;
    std::function<void(World&)> end;
    std::string sent;  // what the client got after the first command
  } cases[] = {
      {"AppClose in the query", InTheQuery, appClose, Frame("AppClose")},
      {"AppClose in the write", InTheWrite, appClose, Frame("AppClose")},
      {"AppClose in the pass after an answer", InTheWrite,
       [&](World& w) {
         w.Later([&w] { w.HostWrites("AppClose"); });
         w.HostWrites("answer");
       },
       Frame("answer") + Frame("AppClose")},
      {"the watchdog finding the host gone in the pass after an answer", InTheWrite,
       [](World& w) {
         w.Later([&w] {
           w.host.alive = false;
           w.module.TimerFired(TimerId::Watchdog);
         });
         w.HostWrites("answer");
       },
       Frame("answer")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    // After making w, because its constructor clears the shared settings, and before
    // StartLoggedIn, which reads them.
    LogOn();
    w.StartLoggedIn();
    w.debug.lines.clear();
    (c.where == InTheQuery ? w.host.duringQuery : w.host.duringWrite) = [&] { c.end(w); };
    w.Arrive(Frame("a") + behind);
    EXPECT_TRUE(w.window.closed);
    EXPECT_EQ(w.winsock1.sent, c.sent);
    // In the rows that end during the write, "777|a" has already reached the host, so only the
    // commands behind it are ruled out.
    EXPECT_THAT(w.host.received, testing::Each(testing::Not(testing::HasSubstr("|b"))));
    EXPECT_THAT(w.debug.lines, testing::Not(testing::Contains(testing::StartsWith("NW<Password"))));
    EXPECT_THAT(w.debug.lines, testing::Not(testing::Contains("NW<b")));
    EXPECT_TRUE(w.module.Client().ReceiveBuffer().empty());
    // Whatever still comes is let through nowhere.
    w.winsock1.state = kStateConnected;
    // The endpoint is made to look connected and the number is the right one, so only the module's
    // own knowledge that it has ended can turn these bytes away.
    w.module.Winsock1Events().Winsock1_DataArrival(w.winsock1.connection, behind);
    w.Fire(TimerId::LoginDeadline);
    EXPECT_THAT(w.debug.lines, testing::Not(testing::Contains("NW<b")));
    EXPECT_TRUE(w.module.Client().ReceiveBuffer().empty());
  }
}

// A logged-in client that sends faster than the player takes its commands
// is closed once a mebibyte of them waits, and the log says so; a frame that
// cannot end is closed at the same bound with its own reason.
TEST_F(Module, TheBoundOnWaitingBytesNamesWhatWaits) {
  // Twelve bytes a frame, so the loop below stops at 87,382 frames or 1,048,584 bytes, the first
  // count past the bound.
  const std::string command = Frame("12345678");
  std::string commands;
  while (commands.size() <= kMaxUnframedBytes) commands += command;
  struct Case {
    const char* what;
    std::function<void(World&)> flood;
    std::string line;
  } cases[] = {
      {"commands while the player is asked about the one before",
       [&](World& w) {
         // The commands arrive whole while the first one is still in its query. The nested arrival
         // can only store them, so they pile up although each would be a valid frame.
         w.host.duringQuery = [&w, &commands] { w.Arrive(commands); };
         w.Arrive(command);
       },
       "** client sent commands faster than the player takes them: more than 1048576 bytes wait; disconnected"},
      {"a frame that never ends", [](World& w) { w.Arrive(std::string("\x02\xff\xff", 3) + std::string(kMaxUnframedBytes, 'z')); },
       "** client sent more than 1048576 bytes that make no frame; disconnected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    LogOn();
    w.StartLoggedIn();
    c.flood(w);
    EXPECT_EQ(w.winsock1.state, kStateListening);
    EXPECT_THAT(w.debug.lines, testing::Contains(c.line));
  }
}

TEST_F(Module, ANewClientStartsNotLoggedInWithAnEmptyBuffer) {
  StartLoggedIn();
  // A frame that announces more than it brings, so these seven bytes stay in the receive buffer
  // until the connection ends.
  Arrive(std::string("\x02\x00\x09half", 7));
  module.Winsock1Events().Winsock1_Close(winsock1.connection);
  EXPECT_EQ(winsock1.state, kStateListening);
  EXPECT_TRUE(module.Client().LoggedIn()) << "kept until the next connection";
  Connect();
  EXPECT_FALSE(module.Client().LoggedIn());
  EXPECT_TRUE(module.Client().ReceiveBuffer().empty());
  Arrive(Frame("cmd"));
  EXPECT_THAT(host.received, IsEmpty());
}

TEST_F(Module, WrongPasswordsInARowPauseReadingLongerEachTime) {
  Start();
  Connect();
  const std::string wrong = Frame("Password=nope");
  // Two failures are still free; the third begins the first pause.
  Arrive(wrong + wrong);
  EXPECT_FALSE(timers.Running(TimerId::ReadPause));
  // The third failure is answered at once; the frames behind it wait.
  Arrive(wrong + Frame("Password=secret"));
  EXPECT_EQ(winsock1.sent, Frame("PasswordWrong") + Frame("PasswordWrong") + Frame("PasswordWrong"));
  EXPECT_EQ(timers.running.at(TimerId::ReadPause), 1000u);
  Arrive(Frame("cmd"));  // while paused the socket is not read
  EXPECT_FALSE(module.Client().LoggedIn());
  EXPECT_EQ(winsock1.waiting, Frame("cmd"));
  // The clock and the timer are moved by hand. The login kept in the module's buffer comes first,
  // then the pass delivers "cmd" from the socket. The other way round "cmd" would arrive before
  // the login and be dropped.
  timers.now += 1000;
  Fire(TimerId::ReadPause);
  EXPECT_TRUE(module.Client().LoggedIn());
  EXPECT_FALSE(timers.Running(TimerId::ReadPause));
  EXPECT_THAT(host.received, ElementsAre("777|Register", "777|cmd"));
}

// What waited out the pause counts once the pause ends: a frame that has not
// come whole by then, longer than a login can be, ends the connection.
TEST_F(Module, AnUnfinishedFrameThatWaitedOutAPauseIsBoundWhenItEnds) {
  LogOn();
  Start();
  Connect();
  const std::string wrong = Frame("Password=nope");
  // The third failure stops the reading, with an unfinished frame of 8,195 bytes behind it. That
  // is twice the bound before a login, yet it is held against the client only when the pause is
  // over.
  Arrive(wrong + wrong + wrong + std::string("\x02\xff\xff", 3) + std::string(2 * kMaxBytesBeforeLogin, 'x'));
  EXPECT_EQ(winsock1.state, kStateConnected) << "what waits out a pause does not count";
  Advance(kFirstPauseMs);
  EXPECT_EQ(winsock1.state, kStateListening);
  EXPECT_EQ(debug.lines.front(), "** client sent more than 4096 bytes without a login; disconnected");
}

TEST_F(Module, ThePauseDoublesUpToThirtySecondsAndOutlivesTheConnection) {
  Start();
  Connect();
  std::vector<std::uint32_t> pauses;
  // The timer is fired by hand 100 ms into each pause, so the nine failures fall within a second.
  // The pause grows with the number of failures, not with the time waited: after 16 s it would be
  // 32 s and is held at 30 s.
  for (int attempt = 0; attempt < 9; ++attempt) {
    Arrive(Frame("Password=nope"));
    pauses.push_back(timers.Running(TimerId::ReadPause) ? timers.running.at(TimerId::ReadPause) : 0);
    timers.now += 100;
    if (timers.Running(TimerId::ReadPause)) Fire(TimerId::ReadPause);
  }
  EXPECT_THAT(pauses, ElementsAre(0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000));
  // Reconnecting from the same address does not clear the pause.
  Arrive(Frame("Password=nope"));
  module.Winsock1Events().Winsock1_Close(winsock1.connection);
  Connect("10.0.0.1");
  EXPECT_TRUE(timers.Running(TimerId::ReadPause));
  // Another address is not paused.
  module.Winsock1Events().Winsock1_Close(winsock1.connection);
  Connect("10.0.0.9");
  EXPECT_FALSE(timers.Running(TimerId::ReadPause));
}

TEST_F(Module, ARightPasswordForgivesTheAddress) {
  Start();
  Connect();
  // Three wrong ones in all, but the right one between them clears the count, so the last is a
  // first failure again and brings no pause.
  Arrive(Frame("Password=nope") + Frame("Password=nope") + Frame("Password=secret") + Frame("Password=nope"));
  EXPECT_FALSE(timers.Running(TimerId::ReadPause));
}

TEST_F(Module, AConnectionThatDoesNotLogInInTimeIsClosed) {
  Start();
  Connect();
  EXPECT_EQ(timers.running.at(TimerId::LoginDeadline), kLoginDeadlineMs);
  // Fired by hand with the clock unmoved: the timer event itself is enough to close the
  // connection.
  module.TimerFired(TimerId::LoginDeadline);
  EXPECT_EQ(winsock1.state, kStateListening);

  Connect();
  Arrive(Frame("Password=secret"));
  EXPECT_FALSE(timers.Running(TimerId::LoginDeadline)) << "a logged-in client may stay quiet";
}

TEST_F(Module, ARightPasswordSentDuringThePausesIsAnsweredWhenTheyEnd) {
  Start();
  Connect();
  std::string guesses;
  // The first two are free and the other five bring 1 + 2 + 4 + 8 + 16 = 31 s, so the login behind
  // them is reached exactly 31,000 ms after the connect.
  for (int i = 0; i < 7; ++i) guesses += Frame("Password=nope");
  Arrive(guesses + Frame("Password=secret"));
  // Pauses of 1, 2, 4, 8 and 16 s: more than the 30 s to log in, all of them
  // the module's own.
  Advance(30'999);
  EXPECT_EQ(winsock1.state, kStateConnected);
  EXPECT_FALSE(module.Client().LoggedIn());
  Advance(1);
  EXPECT_TRUE(module.Client().LoggedIn());
  std::string answers;
  for (int i = 0; i < 7; ++i) answers += Frame("PasswordWrong");
  EXPECT_EQ(winsock1.sent, answers + Frame("PasswordOK"));
  // Ten minutes is past both the 30 s to log in and the five minutes a connection may last without
  // a login.
  Advance(10 * 60'000);
  EXPECT_EQ(winsock1.state, kStateConnected) << "a logged-in client may stay as long as it likes";
}

TEST_F(Module, TheLoginTimeCountsOnlyWhileTheModuleReads) {
  struct Case {
    const char* what;
    std::function<void(World&)> client;  // what happens after the connect
    std::uint64_t closedAt;              // ms after the connect
  } cases[] = {
      {"silent", [](World&) {}, 30'000},
      {"three wrong after 20 s, then silent: 20 s + the 1 s pause + the 10 s left",
       [](World& w) {
         // Leaves 10 of the 30 s. The third failure then stops the count for 1 s, so the end falls
         // at 20 + 1 + 10 = 31 s.
         w.Advance(20'000);
         w.Arrive(Frame("Password=a") + Frame("Password=b") + Frame("Password=c"));
       },
       31'000},
      {"from an address still paused: the 30 s begin after the pause",
       [](World& w) {
         w.Arrive(Frame("Password=a") + Frame("Password=b") + Frame("Password=c"));
         w.module.Winsock1Events().Winsock1_Close(w.winsock1.connection);
         w.Connect();  // the 1 s pause left, from the same address
       },
       1'000 + 30'000},
      {"a guesser who keeps trying: 5 minutes after the connect",
       [](World& w) {
         // One guess as each pause ends, for four and a half minutes.
         const std::uint64_t until = w.timers.now + kNotLoggedInLifetimeMs - 30'000;
         // The last guess goes out before 270 s have passed and its pause is 30 s at most, so the
         // loop ends short of the 300 s at which the connection must close.
         while (w.timers.now < until) {
           w.Arrive(Frame("Password=guess"));
           w.Advance(w.timers.Running(TimerId::ReadPause) ? w.timers.running.at(TimerId::ReadPause) : 1);
         }
       },
       kNotLoggedInLifetimeMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    fake_settings::Files()[{kSettingsFile, "Settings", "DebugMode"}] = "1";
    w.Start();
    w.Connect();
    const std::uint64_t connected = w.timers.now;
    c.client(w);
    // Also keeps the unsigned subtraction below from wrapping round, should a row run past its own
    // deadline.
    ASSERT_LT(w.timers.now, connected + c.closedAt);
    // Stops one millisecond short, so the two checks pin the close to the exact moment and not
    // merely to some time before it.
    w.Advance(connected + c.closedAt - 1 - w.timers.now);
    EXPECT_EQ(w.winsock1.state, kStateConnected);
    w.Advance(1);
    EXPECT_EQ(w.winsock1.state, kStateListening);
    EXPECT_THAT(w.debug.lines.front(), testing::StartsWith("** no login within"));
  }
}

TEST_F(Module, AnEventForAConnectionThatHasEndedEndsNothing) {
  // Exactly as long as the bound allows. The seven bytes of the unfinished frame sent before it
  // bring the total to 4,103, which is what ends the connection.
  const std::string flood = std::string(kMaxBytesBeforeLogin, 'h');
  struct Case {
    const char* what;
    std::function<void(World&)> end;
  } cases[] = {
      {"a flood", [&](World& w) { w.Arrive(flood); }},
      {"the login deadline", [](World& w) { w.Advance(kLoginDeadlineMs); }},
      {"the client's close", [](World& w) { w.module.Winsock1Events().Winsock1_Close(w.winsock1.connection); }},
      {"an error", [](World& w) { w.module.Winsock1Events().Winsock1_Error(w.winsock1.connection, 10054); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.Start();
    w.Connect();
    // Kept from before the end: this is number 2, the listener that follows is 3 and the next
    // client 4. The late events below carry the 2.
    const SocketId old = w.winsock1.connection;
    w.Arrive(std::string("\x02\x00\x09half", 7));  // a frame not yet complete
    w.journal.clear();
    c.end(w);
    EXPECT_EQ(w.Listens(), 1);
    EXPECT_EQ(w.winsock1.state, kStateListening);
    EXPECT_TRUE(w.module.Client().ReceiveBuffer().empty()) << "the bytes of the connection that ended stay";
    // What the endpoint had queued for the old connection comes late.
    ClientEndpointEvents& events = w.module.Winsock1Events();
    // One event of each kind. The last brings the right password, so if its number were not
    // compared, it would log in a client that never sent it.
    const auto stale = [&] {
      events.Winsock1_Close(old);
      events.Winsock1_Error(old, 10053);
      events.Winsock1_DataArrival(old, Frame("Password=secret"));
    };
    stale();
    EXPECT_EQ(w.Listens(), 1) << "a late event ended the new listener";
    EXPECT_EQ(w.winsock1.state, kStateListening);
    // And once the next client is taken over.
    w.Connect();
    stale();
    EXPECT_EQ(w.winsock1.state, kStateConnected) << "a late event ended the new client";
    EXPECT_FALSE(w.module.Client().LoggedIn()) << "the old connection's bytes were read";
    w.Arrive(Frame("Password=secret"));
    EXPECT_TRUE(w.module.Client().LoggedIn());
  }
}

TEST_F(Module, AFailedListenerListensAgainAndALateFailureOfAnOldOneIsIgnored) {
  Start();
  const SocketId first = winsock1.listener;
  journal.clear();
  // An error that carries the number of the current listener is a failure of the listening itself,
  // so a new one is opened in its place.
  module.Winsock1Events().Winsock1_Error(first, 10050);
  EXPECT_EQ(Listens(), 1);
  EXPECT_NE(winsock1.listener, first);
  module.Winsock1Events().Winsock1_Error(first, 10050);
  Connect();
  // Now with a client connected: the old listener's number must not end that connection either.
  module.Winsock1Events().Winsock1_Error(first, 10050);
  EXPECT_EQ(Listens(), 1);
  EXPECT_EQ(winsock1.state, kStateConnected);
}

TEST_F(Module, AConnectionTheEndpointEndedUntoldIsEndedByTheWatchdogOnce) {
  // The endpoint ended the connection (a client that stopped reading) and
  // will raise Close from the event loop; the watchdog tick comes first.
  Start();
  Connect();
  const SocketId old = winsock1.connection;
  journal.clear();
  // Only the state changes and no event is raised, so the watchdog has to find out by looking at
  // it.
  winsock1.state = kStateClosed;
  module.TimerFired(TimerId::Watchdog);
  // The close that comes late names a connection already dealt with. Acting on it would close the
  // new listener and listen a second time.
  module.Winsock1Events().Winsock1_Close(old);
  EXPECT_EQ(Listens(), 1);
  EXPECT_EQ(winsock1.state, kStateListening);
  EXPECT_FALSE(timers.Running(TimerId::LoginDeadline));
}

TEST_F(Module, BeforeTheLoginAConnectionMaySendLittleMoreThanALogin) {
  const std::string wrong = Frame("Password=nope");
  struct Case {
    const char* what;
    // Each string is one arrival, and the split matters. The commands row sends 513 frames of 8
    // bytes, 4,104 in all, so whole frames count too if they are no login. In the row with the
    // right login the total passes 4,096, but the login in that arrival is handled before the
    // bound is applied.
    std::vector<std::string> arrivals;  // after the connect
    bool open;                          // still connected afterwards
  } cases[] = {
      {"noise up to the bound", {std::string(kMaxBytesBeforeLogin, 'n')}, true},
      {"noise past the bound", {std::string(kMaxBytesBeforeLogin, 'n'), "n"}, false},
      {"commands past the bound", std::vector<std::string>(kMaxBytesBeforeLogin / 8 + 1, Frame("play")), false},
      {"a login frame longer than a password needs",
       {std::string("\x02\x20\x00Password=", 12) + std::string(kMaxBytesBeforeLogin, 'x')}, false},
      {"each login message starts the count again",
       {std::string(3000, 'n') + wrong, std::string(3000, 'n') + wrong, std::string(3000, 'n')}, true},
      {"logins that wait for the end of a pause count for nothing",
       {[&] {
         // Grows to 482 frames of 17 bytes, 8,194 in all, and arrives in one piece. The third
         // failure stops the reading, so the rest lies waiting behind the pause.
         std::string guesses;
         while (guesses.size() <= 2 * kMaxBytesBeforeLogin) guesses += wrong;
         return guesses;
       }()},
       true},
      {"a right login in the arrival that passes the bound",
       {std::string(3000, 'n'), std::string(3000, 'n') + Frame("Password=secret")}, true},
      {"after the login the bound is that on unframed bytes",
       {Frame("Password=secret"), Frame(std::string(kMaxPayload, 'y')), std::string(kMaxUnframedBytes, 'g')},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    fake_settings::Files()[{kSettingsFile, "Settings", "DebugMode"}] = "1";
    w.Start();
    w.Connect();
    for (const std::string& bytes : c.arrivals) w.Arrive(bytes);
    EXPECT_EQ(w.winsock1.state == kStateConnected, c.open);
    if (!c.open) {
      EXPECT_EQ(w.debug.lines.front(), "** client sent more than 4096 bytes without a login; disconnected");
    }
  }
}

TEST_F(Module, MemoryPerConnectionStaysBoundedWhateverTheClientSends) {
  StartLoggedIn();
  // Bytes with no start byte go as they arrive.
  for (int i = 0; i < 4; ++i) Arrive(std::string(kMaxUnframedBytes, 'x'));
  EXPECT_EQ(winsock1.state, kStateConnected);
  EXPECT_TRUE(module.Client().ReceiveBuffer().empty());
  // Full-size frames back to back are fine.
  for (int i = 0; i < 20; ++i) Arrive(Frame(std::string(kMaxPayload, 'y')));
  EXPECT_EQ(winsock1.state, kStateConnected);
  EXPECT_EQ(host.received.size(), 20u);
  // A frame that never completes (no end byte anywhere) is cut off.
  Arrive(std::string("\x02\xff\xff", 3));
  // The block that makes sixteen brings the buffer to 1,048,579 bytes, and the module closes. The
  // second condition ends the loop even if it did not, so a missing bound fails the check below
  // instead of running on without end.
  while (winsock1.state == kStateConnected && module.Client().ReceiveBuffer().size() <= kMaxUnframedBytes)
    Arrive(std::string(64 * 1024, 'z'));
  EXPECT_EQ(winsock1.state, kStateListening);
}

// ---- host link ----

TEST_F(Module, HostTextsAreRoutedByName) {
  // The name is what stands before the first bar, and its case counts. AppClose goes to the client
  // without its arguments, and it ends the module whether or not a client is logged in. Other
  // texts are passed on whole, or dropped when nobody is logged in.
  struct Case {
    const char* text;
    bool loggedIn;
    std::string sent;
    bool ends;
  } cases[] = {
      {"status|1", true, Frame("status|1"), false},
      {"status|1", false, "", false},
      {"AppClose", true, Frame("AppClose"), true},
      {"AppClose|x|y", true, Frame("AppClose"), true},
      {"AppClose", false, "", true},
      {"appclose", true, Frame("appclose"), false},
      {"|AppClose", true, Frame("|AppClose"), false},
      {"AppClose2", true, Frame("AppClose2"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    World fresh;
    // The second branch connects but does not log in, so those rows show that being connected is
    // not enough to be sent anything.
    c.loggedIn ? fresh.StartLoggedIn() : (fresh.Start(), fresh.Connect());
    fresh.winsock1.sent.clear();
    fresh.HostWrites(c.text);
    EXPECT_EQ(fresh.winsock1.sent, c.sent);
    EXPECT_EQ(fresh.window.closed, c.ends);
    // The box must be emptied in every case, even when nothing is sent: a text equal to the one
    // still in it would raise no Change.
    EXPECT_EQ(fresh.appComm.text, "");
  }
}

TEST_F(Module, TwoEqualHostTextsAreBothSentAndAnEmptyOneIsIgnored) {
  LogOn();
  StartLoggedIn();
  debug.lines.clear();
  HostWrites("x");
  // Raises Change again only because the module took the first "x" out of the box.
  HostWrites("x");
  // The box is empty already, so this raises no Change and the module hears nothing of it.
  HostWrites("");
  EXPECT_EQ(winsock1.sent, Frame("x") + Frame("x"));
  EXPECT_THAT(debug.lines, ElementsAre("NW>x", "AC<x", "NW>x", "AC<x"));
}

TEST_F(Module, AHostTextTooLongForAFrameIsNotSent) {
  LogOn();
  StartLoggedIn();
  // One byte over the limit. The text is refused whole, not cut to fit, and the debug log says so.
  HostWrites(std::string(kMaxPayload + 1, 'z'));
  EXPECT_THAT(winsock1.sent, IsEmpty());
  EXPECT_THAT(debug.lines.front(), testing::StartsWith("** not sent"));
  HostWrites(std::string(kMaxPayload, 'z'));
  // The four extra bytes are the start byte, the two length bytes and the end byte.
  EXPECT_EQ(winsock1.sent.size(), kMaxPayload + 4);
}

TEST_F(Module, AFullOrHungMailboxDropsTheCommand) {
  StartLoggedIn();
  // A box that still holds text and one that does not answer have the same result: the command is
  // lost. Only "three" arrives in the end, so nothing is kept back to be sent later.
  host.text = "unread";
  Arrive(Frame("one"));
  host.text.clear();
  host.hung = true;
  Arrive(Frame("two"));
  host.hung = false;
  Arrive(Frame("three"));
  EXPECT_THAT(host.received, ElementsAre("777|three"));
}

TEST_F(Module, TheDebugLogShowsBothLinksNewestFirstAndNeverThePassword) {
  fake_settings::Files()[{kSettingsFile, "Settings", "DebugMode"}] = "1";
  Start();
  Connect();
  Arrive(Frame("Password=secret") + Frame("play"));
  HostWrites("playing");
  // From the end: the register, the login cut off after its equals sign, its answer, the command
  // in and out, and the host's text in and out. The value the client sent appears in none of the
  // lines.
  EXPECT_THAT(debug.lines, ElementsAre("NW>playing", "AC<playing", "AC>play", "NW<play", "NW>PasswordOK",
                                       "NW<Password=", "AC>Register"));
}

}  // namespace
