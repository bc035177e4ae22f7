// The relay end to end: Taveno.exe in module mode between the test host and
// a TCP client on the Linux side.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings/PasswordForm.h"
#include "settings/Pbkdf2_openssl.h"
#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

constexpr char kPassword[] = "secret";
constexpr char kMainCaption[] = "Einstellungen - Taveno";
constexpr char kDebugCaption[] = "Taveno Server DEBUG";

std::string UpperHalf() {
  std::string bytes;
  for (int c = 128; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

// Equal bytes, or where they first differ: long texts stay readable.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  auto byteAt = [](const std::string& s, std::size_t i) {
    return i < s.size() ? std::to_string(static_cast<unsigned char>(s[i])) : std::string("end");
  };
  return ::testing::AssertionFailure() << got.size() << " bytes instead of " << expected.size()
                                       << ", first difference at " << at << ": " << byteAt(got, at)
                                       << " instead of " << byteAt(expected, at);
}

class Relay : public ModuleTest {
 protected:
  // Taveno.ini with the port, the stored password and more, then the host's
  // start of the module; returns once "Register" is in.
  void Launch(int port, const std::string& storedPassword = kPassword, ModuleFolder::Entries more = {}) {
    ModuleFolder::Entries settings{{"Port", std::to_string(port)}, {"Password", storedPassword}};
    settings.insert(settings.end(), more.begin(), more.end());
    LaunchWith(settings, port);
  }
  // The same with these settings alone; port is where the module will listen.
  void LaunchWith(const ModuleFolder::Entries& settings, int port) {
    host_.reset();  // ends the module of an earlier launch
    port_ = port;
    ModuleFolder::WriteTavenoIni(settings);
    host_ = std::make_unique<TestHost>();
    module_ = host_->Launch();
    ASSERT_TRUE(host_->WaitForMail(1, 10s)) << "no Register";
    const std::string registered = host_->Mail()[0];
    prefix_ = registered.substr(0, registered.find('|') + 1);
  }

  std::optional<Client> Connect() { return Client::Connect(port_); }

  std::optional<Client> LoggedInClient() {
    auto client = Connect();
    if (client && !client->Login(kPassword)) return std::nullopt;
    return client;
  }

  // What the client's messages became in the host's mailbox after Register,
  // each without the "<AppComm>|" that must stand in front of it.
  std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    const std::vector<std::string> mail = host_->Mail();
    for (std::size_t i = 1; i < mail.size(); ++i) {
      EXPECT_EQ(mail[i].compare(0, prefix_.size(), prefix_), 0) << "no \"" << prefix_ << "\" in front";
      commands.push_back(mail[i].substr(std::min(prefix_.size(), mail[i].size())));
    }
    return commands;
  }
  bool WaitForCommands(std::size_t count, Clock::duration limit = 10s) {
    return host_->WaitForMail(count + 1, limit);
  }

  std::unique_ptr<TestHost> host_;
  int module_ = 0;
  int port_ = 0;
  std::string prefix_;
};

// ---- login ----

TEST_F(Relay, ACommandBeforeLoginIsDroppedAndCommandsAfterItReachTheHost) {
  Launch(22110);
  auto client = Connect();
  ASSERT_TRUE(client);
  client->SendFrame("before login");
  // The first answer is the login's: the command got none.
  ASSERT_TRUE(client->Login(kPassword));
  client->SendFrame("play");
  ASSERT_TRUE(WaitForCommands(1));
  // Logged in, a wrong password is told so and changes nothing.
  client->SendFrame("Password=wrong");
  EXPECT_EQ(client->ReadFrame(), "PasswordWrong");
  client->SendFrame("stop");
  ASSERT_TRUE(WaitForCommands(2));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"play", "stop"})) << "a login or the early command reached the host";
}

// How long each pause lasts, and that it does not use up the time to log in,
// the module's own tests show on a fake clock; here, that the pauses of the
// real program end and the right password behind them is answered.
TEST_F(Relay, ARightPasswordBehindWrongOnesIsAnsweredAfterThePauses) {
  Launch(22111);
  auto client = Connect();
  ASSERT_TRUE(client);
  std::string burst;
  for (int i = 0; i < 4; ++i) burst += Frame("Password=wrong" + std::to_string(i));
  burst += Frame(std::string("Password=") + kPassword) + Frame("play");
  ASSERT_TRUE(client->Send(burst));
  // Reading pauses 1 s after the third wrong one in a row, 2 s after the fourth.
  for (const char* expected : {"PasswordWrong", "PasswordWrong", "PasswordWrong", "PasswordWrong", "PasswordOK"})
    EXPECT_EQ(client->ReadFrame(15s), expected);
  ASSERT_TRUE(WaitForCommands(1));
  EXPECT_EQ(Commands(), std::vector<std::string>{"play"});
}

TEST_F(Relay, AConnectionThatSendsNothingIsClosedAfterItsTimeToLogIn) {
  Launch(22131);
  auto silent = Connect();
  ASSERT_TRUE(silent);
  const auto connected = Clock::now();
  EXPECT_TRUE(silent->WaitClosed(40s));
  const auto closed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - connected);
  RecordProperty("SilentClosedAfterMs", static_cast<int>(closed.count()));
  EXPECT_GE(closed, 29'500ms);
  EXPECT_LT(closed, 33s);
}

TEST_F(Relay, StoredPasswordsEmptyPlainOrHashedMatchTheValueUpToTheNextEqualsSign) {
  struct Case {
    std::string login;
    const char* answer;
  };
  const OpensslPbkdf2 kdf;
  const std::string hashed = HashPassword("geheim", kdf, OpensslRandom());
  const std::pair<std::string, std::vector<Case>> stores[] = {
      {"", {{"Password=", "PasswordOK"}, {"Password==x", "PasswordOK"}, {"Password=x", "PasswordWrong"}}},
      {"geheim",
       {{"Password=geheim", "PasswordOK"},
        {"Password=geheim=x", "PasswordOK"},
        {"Password=Geheim", "PasswordWrong"},
        {"Password=", "PasswordWrong"}}},
      {hashed,
       {{"Password=geheim", "PasswordOK"},
        {"Password=" + hashed, "PasswordWrong"},
        {"Password=Geheim", "PasswordWrong"}}},
  };
  for (const auto& [stored, cases] : stores) {
    Launch(22112, stored);
    for (const Case& c : cases) {
      SCOPED_TRACE("stored \"" + stored + "\", sent \"" + c.login + "\"");
      auto client = Connect();  // each on a connection of its own
      ASSERT_TRUE(client);
      client->SendFrame(c.login);
      EXPECT_EQ(client->ReadFrame(), c.answer);
    }
  }
}

// The one test on the default port.
TEST_F(Relay, WithoutAPortSettingTheModuleListensOn7620) {
  LaunchWith({{"Password", kPassword}}, 7620);
  EXPECT_TRUE(LoggedInClient());
}

TEST_F(Relay, PasswordInOtherLetterCaseIsNoLogin) {
  Launch(22113);
  auto client = Connect();
  ASSERT_TRUE(client);
  const std::string lower = std::string("password=") + kPassword;
  client->SendFrame(lower);  // dropped: not logged in, and no login
  ASSERT_TRUE(client->Login(kPassword));
  client->SendFrame(lower);  // now a command like any other
  ASSERT_TRUE(WaitForCommands(1));
  EXPECT_EQ(Commands(), std::vector<std::string>{lower});
}

// ---- texts in both directions ----

TEST_F(Relay, CommandsReachTheHostByteForByte) {
  Launch(22114);
  auto client = LoggedInClient();
  ASSERT_TRUE(client);
  const std::string texts[] = {
      "a|b||c|", "line 1\r\nline 2\r\n", "\x02\x03 frame markers \x03\x02", UpperHalf(), EveryByte(255),
      EveryByte(65535),
  };
  std::size_t i = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE("text " + std::to_string(i) + ", " + std::to_string(text.size()) + " bytes");
    ASSERT_TRUE(client->SendFrame(text));
    ASSERT_TRUE(WaitForCommands(++i));
    EXPECT_TRUE(SameBytes(Commands().back(), text));
  }
}

TEST_F(Relay, HostTextsReachALoggedInClientByteForByteAndAreDroppedBefore) {
  Launch(22115);
  auto client = Connect();
  ASSERT_TRUE(client);
  client->SendFrame("Password=wrong");
  ASSERT_EQ(client->ReadFrame(), "PasswordWrong");  // connected, not logged in
  // The module has handled the text once the host's call returns.
  EXPECT_TRUE(host_->SendToModule("before login"));
  ASSERT_TRUE(client->Login(kPassword));  // the first frame after the text is the login's

  const std::string texts[] = {
      "status|playing|", "|begins with a bar", "appclose", "AppClosed", "AppCLOSE|x", "a\r\nb\rc\n",
      UpperHalf(), EveryByte(255), EveryByte(65535), "twice", "twice",
  };
  std::size_t i = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE("text " + std::to_string(i++) + ", " + std::to_string(text.size()) + " bytes");
    EXPECT_TRUE(host_->SendToModule(text));
    const auto frame = client->ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(SameBytes(*frame, text));
  }
  EXPECT_FALSE(host_->HasExited(module_));
}

TEST_F(Relay, AppCloseTellsALoggedInClientAloneAndEndsTheModule) {
  struct Case {
    const char* text;
    bool loggedIn;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"AppClose", true, {"AppClose"}},
      {"AppClose|and more", true, {"AppClose"}},
      {"AppClose", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.loggedIn ? ", logged in" : ", not logged in"));
    Launch(22116);
    auto client = Connect();
    ASSERT_TRUE(client);
    if (c.loggedIn) {
      ASSERT_TRUE(client->Login(kPassword));
    } else {
      client->SendFrame("Password=wrong");
      ASSERT_EQ(client->ReadFrame(), "PasswordWrong");
    }
    host_->Command("send " + Hex(c.text));  // the module may end before it answers
    std::vector<std::string> frames;
    EXPECT_TRUE(client->WaitClosed(5s, &frames)) << "the connection stays open";
    EXPECT_EQ(frames, c.frames);
    EXPECT_TRUE(host_->WaitForExit(module_, 5s)) << "the module still runs";
  }
}

// ---- a host that does not take the text ----

TEST_F(Relay, FullHostMailboxDropsTheCommandAndTheModuleGoesOn) {
  Launch(22117);
  auto client = LoggedInClient();
  ASSERT_TRUE(client);
  host_->Command("empty off");
  client->SendFrame("one");
  ASSERT_TRUE(WaitForCommands(1));  // and it stays in the mailbox
  const int queries = host_->Queries();

  client->SendFrame("two");
  client->SendFrame("Password=wrong");
  EXPECT_EQ(client->ReadFrame(3s), "PasswordWrong") << "the module did not answer again";
  EXPECT_GT(host_->Queries(), queries) << "the module did not look at the mailbox";
  EXPECT_EQ(host_->Command("mailbox"), Hex(prefix_ + "one")) << "a full mailbox was overwritten";

  host_->Command("fill -");
  host_->Command("empty on");
  client->SendFrame("three");
  ASSERT_TRUE(WaitForCommands(2));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"one", "three"}));
}

TEST_F(Relay, HungHostDropsTheCommandAndTheModuleAnswersBeforeTheHostWakes) {
  Launch(22118);
  auto client = LoggedInClient();
  ASSERT_TRUE(client);
  host_->Command("sleep 5000");
  client->SendFrame("lost");
  client->SendFrame("Password=wrong");
  // Each wait for the host ends after a second, so the answer comes within
  // about two, long before the host answers again.
  EXPECT_EQ(client->ReadFrame(4s), "PasswordWrong") << "the module waited for the host";
  EXPECT_FALSE(host_->WaitForEvent("awake", 0s)) << "the host woke before the module answered";
  ASSERT_TRUE(host_->WaitForEvent("awake", 10s));

  client->SendFrame("after");
  ASSERT_TRUE(WaitForCommands(1));
  EXPECT_EQ(Commands(), std::vector<std::string>{"after"});
}

// ---- connections and the stream ----

TEST_F(Relay, OneClientAtATimeAndEachNewOneStartsAfresh) {
  Launch(22119);
  auto first = LoggedInClient();
  ASSERT_TRUE(first);
  int error = 0;
  EXPECT_FALSE(Client::TryConnect(port_, &error)) << "a second client was let in";
  EXPECT_EQ(error, ECONNREFUSED);
  first->SendFrame("from the first");
  ASSERT_TRUE(WaitForCommands(1));
  // Half a frame that announces 256 bytes: kept, it would swallow what the
  // next client sends.
  first->Send(std::string("\x02\x01\x00pl", 5));
  first.reset();

  auto second = Connect();  // the module listens again
  ASSERT_TRUE(second);
  second->SendFrame("from the second, not logged in");
  ASSERT_TRUE(second->Login(kPassword)) << "the new client did not start with an empty buffer";
  second->SendFrame("from the second");
  ASSERT_TRUE(WaitForCommands(2));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"from the first", "from the second"}));
}

TEST_F(Relay, FramesSplitByteByByteManyInOneSendOrBehindGarbage) {
  Launch(22120);
  auto client = Connect();
  ASSERT_TRUE(client);
  std::vector<std::string> expected{"one byte at a time"};
  for (char byte : Frame(std::string("Password=") + kPassword) + Frame(expected[0]))
    ASSERT_TRUE(client->Send(std::string(1, byte)));
  EXPECT_EQ(client->ReadFrame(), "PasswordOK");
  ASSERT_TRUE(WaitForCommands(1));

  std::string batch;
  for (int i = 0; i < 20; ++i) {
    expected.push_back("batch " + std::to_string(i));
    batch += Frame(expected.back());
  }
  ASSERT_TRUE(client->Send(batch));
  ASSERT_TRUE(WaitForCommands(expected.size()));

  expected.push_back("behind garbage");
  ASSERT_TRUE(client->Send("garbage without a start byte" + Frame(expected.back())));
  ASSERT_TRUE(WaitForCommands(expected.size()));
  EXPECT_EQ(Commands(), expected);
}

TEST_F(Relay, FloodsLeaveTheModulesMemoryBoundedAndTheNextClientIsServed) {
  Launch(22121);
  constexpr std::size_t kFlood = 50u << 20;
  // Growth of the module's peak working set that a flood may cause: well
  // below what keeping it would take.
  constexpr long long kAllowedGrowth = 16ll << 20;
  auto peakWorkingSet = [&] {
    std::istringstream in(host_->Command("memory " + std::to_string(module_)).value_or("0 0"));
    long long workingSet = 0, peak = 0;
    in >> workingSet >> peak;
    return peak;
  };
  const long long before = peakWorkingSet();
  ASSERT_GT(before, 0);

  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"garbage without a start byte", std::string(kFlood, 'g')},
      {"a frame without an end byte that never completes", "\x02\xff\xff" + std::string(kFlood, 'h')},
  };
  std::size_t served = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto flood = Connect();
      ASSERT_TRUE(flood);
      flood->Send(c.bytes, 60s);  // the module may drop the connection on the way
    }
    EXPECT_LT(peakWorkingSet() - before, kAllowedGrowth);
    auto next = LoggedInClient();
    ASSERT_TRUE(next);
    next->SendFrame("served");
    EXPECT_TRUE(WaitForCommands(++served));
  }
}

TEST_F(Relay, EachClientTheModuleDropsLeavesOneListenerAndTheNextClientIsServed) {
  // With the debug window on, the module's work after a drop takes longest.
  Launch(22130, kPassword, {{"DebugMode", "1"}});
  // A frame that never completes, sent in pieces until the module has more
  // than it keeps and drops the client. Every other round logs in first: the
  // flood then runs nested in the module's pass after "PasswordOK".
  const std::string piece = std::string("\x02\x10\x00", 3) + std::string(100, 'h');
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      auto flood = Connect();
      ASSERT_TRUE(flood);
      if (round % 2 == 1) {
        ASSERT_TRUE(flood->Login(kPassword));
      }
      const auto deadline = Clock::now() + 30s;
      while (flood->Send(piece, 5s) && Clock::now() < deadline) {
      }
      ASSERT_LT(Clock::now(), deadline) << "the module kept the client";
    }
    // The next client starts 0 to 3.5 ms after the drop and then tries
    // without a pause, so that the rounds meet each moment of the module's
    // work after it: a listener opened and closed again in that time would
    // take the client and reset it.
    std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 8)));
    std::optional<Client> next;
    const auto deadline = Clock::now() + 10s;
    while (!(next = Client::TryConnect(port_)) && Clock::now() < deadline) {
    }
    ASSERT_TRUE(next);
    ASSERT_TRUE(next->Login(kPassword));
  }
}

// ---- the debug window ----

class DebugMode : public Relay {
 protected:
  // The edit of the module's debug window, once it is shown.
  long long DebugText() {
    long long window = 0;
    WaitUntil(
        [&] {
          for (const Window& w : host_->Windows(module_, kDebugCaption))
            if (w.visible) window = w.hwnd;
          return window != 0;
        },
        10s);
    EXPECT_NE(window, 0) << "no visible \"" << kDebugCaption << "\"";
    return window ? host_->Child(window, "Edit") : 0;
  }
};

TEST_F(DebugMode, ShowsEveryMessageNewestFirstAndNeverThePassword) {
  Launch(22122, kPassword, {{"DebugMode", "1"}});
  const long long log = DebugText();
  ASSERT_NE(log, 0);
  auto client = Connect();
  ASSERT_TRUE(client);
  client->SendFrame("early");
  client->SendFrame("Password=wrongpw");
  EXPECT_EQ(client->ReadFrame(), "PasswordWrong");
  ASSERT_TRUE(client->Login(kPassword));
  client->SendFrame("play");
  ASSERT_TRUE(WaitForCommands(1));
  EXPECT_TRUE(host_->SendToModule("status|ok"));
  EXPECT_EQ(client->ReadFrame(), "status|ok");

  const std::string expected =
      "NW>status|ok\r\n"
      "AC<status|ok\r\n"
      "AC>play\r\n"
      "NW<play\r\n"
      "NW>PasswordOK\r\n"
      "NW<Password=\r\n"
      "NW>PasswordWrong\r\n"
      "NW<Password=\r\n"
      "NW<early\r\n"
      "AC>Register\r\n";
  std::string text;
  WaitUntil([&] { return (text = host_->TextOf(log).value_or("")) == expected; }, 5s);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  EXPECT_EQ(text.find("wrongpw"), std::string::npos);
}

TEST_F(DebugMode, APortTakenByAnotherProgramIsNamedAndTakenOnceFree) {
  constexpr int kPort = 22132;
  // Another program listens on the port first.
  OtherListener holder(kPort);

  Launch(kPort, kPassword, {{"DebugMode", "1"}});
  const long long log = DebugText();
  ASSERT_NE(log, 0);
  const std::string line = "** cannot listen on port " + std::to_string(kPort) +
                           ": in use by another program (Winsock error 10048); trying again at the next watchdog tick";
  std::string text;
  EXPECT_TRUE(WaitUntil([&] { return (text = host_->TextOf(log).value_or("")).find(line) != std::string::npos; }, 5s))
      << text;

  // The next watchdog tick listens once the port is free.
  holder.Release();
  EXPECT_TRUE(LoggedInClient());
}

TEST_F(DebugMode, AnOpenDebugWindowKeepsTheProcessAfterAppClose) {
  Launch(22123, kPassword, {{"DebugMode", "1"}});
  const long long log = DebugText();
  ASSERT_NE(log, 0);
  auto client = Connect();
  ASSERT_TRUE(client);

  host_->Command("send " + Hex("AppClose"));
  EXPECT_TRUE(client->WaitClosed(5s));
  EXPECT_TRUE(WaitUntil([&] { return host_->Windows(module_, kMainCaption).empty(); }, 5s))
      << "the main window is still there";
  int error = 0;
  EXPECT_FALSE(Client::TryConnect(port_, &error)) << "the port is still open";
  EXPECT_FALSE(host_->WaitForExit(module_, 2s)) << "ended with the debug window open";
  EXPECT_EQ(host_->TextOf(log).value_or("").rfind("AC<AppClose\r\n", 0), 0u) << "the log is gone";

  const std::vector<Window> debug = host_->Windows(module_, kDebugCaption);
  ASSERT_EQ(debug.size(), 1u);
  host_->Command("close " + std::to_string(debug[0].hwnd));
  EXPECT_TRUE(host_->WaitForExit(module_, 5s)) << "still running after the debug window closed";
}

}  // namespace
}  // namespace e2e
