// taveno-client's session against a scripted platform with a clock of its
// own: connecting, the login and its waits, the relay and each way it ends.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

#include "link/Framing.h"
#include "programs/client/ClientExitCode.h"
#include "programs/client/Session.h"

namespace {

std::string Frame(const std::string& text) { return *FrameText(text); }

WaitResult Received(const std::string& text) { return {WaitResult::kReceived, Frame(text)}; }

class FakePlatform : public ClientPlatform {
 public:
  struct Event {
    std::uint64_t atMs;
    WaitResult result;
  };
  struct Sent {
    std::uint64_t atMs;
    std::string text;
  };

  // Each Connect takes the next outcome; connected once they are used up.
  std::deque<ConnectOutcome> connects;
  // What Wait hands out, in time order; input only to a wait that watches it.
  std::deque<Event> events;
  // Called with each text sent, to script the answer.
  std::function<void(FakePlatform&, const std::string&)> onSend = [](FakePlatform& p, const std::string& text) {
    if (text.rfind("Password=", 0) == 0) p.At(p.now + 10, Received("PasswordOK"));
  };
  bool terminal = false;
  std::optional<std::string> typed;
  std::map<std::string, std::string> files;

  std::uint64_t now = 0;
  int connectCalls = 0;
  std::vector<Sent> sent;
  std::vector<std::string> out, err;

  void At(std::uint64_t atMs, WaitResult result) {
    auto it = events.begin();
    while (it != events.end() && it->atMs <= atMs) ++it;
    events.insert(it, {atMs, std::move(result)});
  }
  std::string Errors() const {
    std::string all;
    for (const std::string& line : err) all += line + "\n";
    return all;
  }

  ConnectOutcome Connect(const std::string&, std::uint16_t, std::uint32_t) override {
    ++connectCalls;
    if (connects.empty()) return {ConnectResult::kConnected, ""};
    ConnectOutcome next = connects.front();
    connects.pop_front();
    return next;
  }
  bool Send(std::string_view bytes) override {
    buffer_.Append(bytes);
    while (std::optional<std::string> text = TakeFrame(buffer_)) {
      sent.push_back({now, *text});
      onSend(*this, *text);
    }
    return true;
  }
  WaitResult Wait(std::uint32_t timeoutMs, bool watchInput) override {
    for (auto it = events.begin(); it != events.end(); ++it) {
      const bool input = it->result.kind == WaitResult::kInput || it->result.kind == WaitResult::kInputEnd;
      if (input && !watchInput) continue;
      if (it->atMs > now + timeoutMs) break;
      now = std::max(now, it->atMs);
      WaitResult result = std::move(it->result);
      events.erase(it);
      return result;
    }
    now += timeoutMs;
    return {WaitResult::kTimeout, ""};
  }
  std::uint64_t NowMs() override { return now; }
  void PrintLine(std::string_view text, bool) override { out.emplace_back(text); }
  void PrintError(std::string_view line) override { err.emplace_back(line); }
  bool InputIsTerminal() override { return terminal; }
  std::optional<std::string> AskPassword(std::string_view) override { return typed; }
  std::optional<std::string> ReadFileStart(const std::string& path, std::size_t limit, std::string* error) override {
    auto it = files.find(path);
    if (it == files.end()) {
      *error = "No such file or directory";
      return std::nullopt;
    }
    return it->second.substr(0, limit);
  }

 private:
  NetBuffer buffer_;
};

const Environment kWithPassword{std::nullopt, std::nullopt, "pw"};

// An answer to each command: "<command> done", after delayMs.
void Answering(FakePlatform& p, std::uint64_t delayMs) {
  p.onSend = [delayMs](FakePlatform& p, const std::string& text) {
    if (text.rfind("Password=", 0) == 0)
      p.At(p.now + 10, Received("PasswordOK"));
    else
      p.At(p.now + delayMs, Received(text + " done"));
  };
}

TEST(ClientSession, EachWayItEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(FakePlatform&)> script;
    int exit;
    const char* says;  // in the last line of standard error; "" for none
  };
  const std::string longest(65535, 'x');
  const Case cases[] = {
      {"a command and its answer", {"Status"}, [](FakePlatform& p) { Answering(p, 5); }, kExitOk, ""},
      {"refused for a moment, then in", {"Status"},
       [](FakePlatform& p) {
         p.connects = {{ConnectResult::kRefused, "refused"}, {ConnectResult::kRefused, "refused"}};
       },
       kExitOk, ""},
      {"refused for good", {"Status"},
       [](FakePlatform& p) { p.connects.assign(100, {ConnectResult::kRefused, "refused"}); }, kExitRefused,
       "nothing listens on 127.0.0.1:7620: is the player running with the module, is the port in Taveno.ini "
       "right, or is another client connected (one at a time; taveno-web is one while it runs)?"},
      {"host not found", {"Status"},
       [](FakePlatform& p) { p.connects = {{ConnectResult::kHostNotFound, "Name or service not known"}}; },
       kExitHostNotFound, "cannot find the host \"127.0.0.1\" (Name or service not known)"},
      {"no answer to the connection", {"Status"},
       [](FakePlatform& p) { p.connects = {{ConnectResult::kTimedOut, "no answer"}}; }, kExitNoAnswer,
       "no answer from 127.0.0.1:7620 within 5 s: does a firewall"},
      {"unreachable", {"Status"},
       [](FakePlatform& p) { p.connects = {{ConnectResult::kUnreachable, "No route to host"}}; }, kExitNoAnswer,
       "cannot reach 127.0.0.1:7620 (No route to host)"},
      {"other socket failure", {"Status"},
       [](FakePlatform& p) { p.connects = {{ConnectResult::kFailed, "Too many open files"}}; }, kExitFailure,
       "cannot connect to 127.0.0.1:7620: Too many open files"},
      {"wrong password", {"Status"},
       [](FakePlatform& p) {
         p.onSend = [](FakePlatform& p, const std::string&) { p.At(p.now + 10, Received("PasswordWrong")); };
       },
       kExitWrongPassword, "wrong password for 127.0.0.1:7620"},
      {"no answer to the login", {"Status"}, [](FakePlatform& p) { p.onSend = [](FakePlatform&, const std::string&) {}; }, kExitNoAnswer,
       "did not answer the login within 32 s"},
      {"closed during the login", {"Status"},
       [](FakePlatform& p) {
         p.onSend = [](FakePlatform& p, const std::string&) { p.At(p.now + 10, {WaitResult::kClosed, ""}); };
       },
       kExitConnectionLost, "ended before the login was answered without AppClose"},
      {"AppClose", {"Stop"},
       [](FakePlatform& p) { p.At(50, Received("AppClose")); }, kExitModuleEnded,
       "the player ended the module (AppClose)"},
      {"closed after the login", {"Stop"}, [](FakePlatform& p) { p.At(50, {WaitResult::kClosed, ""}); },
       kExitConnectionLost, "the connection to 127.0.0.1:7620 ended without AppClose"},
      {"connection failed", {"Stop"},
       [](FakePlatform& p) { p.At(50, {WaitResult::kFailed, "Connection reset by peer"}); }, kExitConnectionLost,
       "ended (Connection reset by peer) without AppClose"},
      {"fewer texts than -n", {"-n", "2", "Status"}, [](FakePlatform& p) { Answering(p, 5); }, kExitNoAnswer,
       "1 of 2 texts came back before 5 s of quiet"},
      {"the longest text", {longest}, [](FakePlatform&) {}, kExitOk, ""},
      {"a command too long", {"Status", longest + "x"}, [](FakePlatform&) {}, kExitTooLong,
       "a text of 65536 bytes is longer than the 65,535 bytes a message can hold; nothing was sent"},
      {"a line too long", {},
       [&](FakePlatform& p) {
         p.At(50, {WaitResult::kInput, "Play\n" + longest + "xy\n"});
       },
       kExitTooLong, "a text of 65537 bytes is longer"},
      {"a line too long that never ends", {},
       [&](FakePlatform& p) {
         for (int i = 0; i < 5; ++i) p.At(50, {WaitResult::kInput, longest});
       },
       kExitTooLong, "a line of more than 65,535 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    c.script(platform);
    EXPECT_EQ(RunClient(c.args, kWithPassword, platform), c.exit);
    if (*c.says) {
      ASSERT_FALSE(platform.err.empty());
      EXPECT_NE(platform.err.back().find(c.says), std::string::npos) << platform.err.back();
    } else {
      EXPECT_EQ(platform.Errors(), "");
    }
    if (c.exit == kExitTooLong && c.args.size() > 1) {
      EXPECT_EQ(platform.connectCalls, 0);
    }
  }
}

TEST(ClientSession, RefusedIsTriedAgainForASecond) {
  FakePlatform platform;
  platform.connects.assign(1000, {ConnectResult::kRefused, "refused"});
  EXPECT_EQ(RunClient({"Status"}, kWithPassword, platform), kExitRefused);
  EXPECT_GE(platform.now, 1000u);
  EXPECT_LT(platform.now, 1100u);
  EXPECT_GT(platform.connectCalls, 10);
}

// The system may queue a connection while the module is still taking
// another, and reset it when the module then stops listening. A connection
// that ends unanswered right after it was made is tried again, as a refusal
// is; one that ended later, or after an answer began, is not.
TEST(ClientSession, ConnectionEndedUnansweredAtOnceIsTriedAgain) {
  struct Case {
    const char* name;
    std::uint64_t endsAfterMs;  // after the login was sent
    WaitResult ending;
    int endingLogins;  // how many logins meet that end before one is answered
    int exit;
    int connects;
    const char* says;  // in the last line of standard error; "" for none
  };
  const WaitResult reset{WaitResult::kFailed, "Connection reset by peer"};
  const WaitResult closed{WaitResult::kClosed, ""};
  const WaitResult partial{WaitResult::kReceived, std::string("\x02\x00", 2)};
  const Case cases[] = {
      {"reset at once, then in", 1, reset, 1, kExitOk, 2, ""},
      {"closed at once twice, then in", 1, closed, 2, kExitOk, 3, ""},
      {"reset every time", 1, reset, 1000, kExitConnectionLost, 0,
       "ended before the login was answered (Connection reset by peer) without AppClose"},
      {"closed after more than a second", 1500, closed, 1, kExitConnectionLost, 1,
       "ended before the login was answered without AppClose"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    int logins = 0;
    platform.onSend = [&](FakePlatform& p, const std::string& text) {
      if (text.rfind("Password=", 0) != 0) return;
      if (logins++ < c.endingLogins) {
        p.At(p.now + c.endsAfterMs, c.ending);
      } else {
        p.At(p.now + 10, Received("PasswordOK"));
      }
    };
    EXPECT_EQ(RunClient({"Status"}, kWithPassword, platform), c.exit);
    if (c.connects) {
      EXPECT_EQ(platform.connectCalls, c.connects);
    }
    if (*c.says) {
      ASSERT_FALSE(platform.err.empty());
      EXPECT_NE(platform.err.back().find(c.says), std::string::npos) << platform.err.back();
    } else {
      EXPECT_EQ(platform.Errors(), "");
      EXPECT_EQ(platform.sent.back().text, "Status");
    }
  }
  // Tried again for a second in all, every 50 ms.
  FakePlatform platform;
  platform.onSend = [&](FakePlatform& p, const std::string&) { p.At(p.now + 1, reset); };
  EXPECT_EQ(RunClient({"Status"}, kWithPassword, platform), kExitConnectionLost);
  EXPECT_GE(platform.now, 1000u);
  EXPECT_LT(platform.now, 1100u);
  EXPECT_GT(platform.connectCalls, 10);
  // An answer begun is an answer: a connection that ends then is not tried again.
  FakePlatform begun;
  begun.onSend = [&](FakePlatform& p, const std::string&) {
    p.At(p.now + 1, partial);
    p.At(p.now + 2, closed);
  };
  EXPECT_EQ(RunClient({"Status"}, kWithPassword, begun), kExitConnectionLost);
  EXPECT_EQ(begun.connectCalls, 1);
}

// A login held back by the module's pause after wrong passwords: the client
// says so once and waits; a quick answer says nothing.
TEST(ClientSession, WaitsOutThePauseAfterWrongPasswords) {
  for (const std::uint64_t answerMs : {100, 29'000}) {
    SCOPED_TRACE(answerMs);
    FakePlatform platform;
    platform.onSend = [answerMs](FakePlatform& p, const std::string& text) {
      if (text.rfind("Password=", 0) == 0) p.At(p.now + answerMs, Received("PasswordOK"));
    };
    EXPECT_EQ(RunClient({"Status"}, kWithPassword, platform), kExitOk);
    if (answerMs < 2000) {
      EXPECT_EQ(platform.Errors(), "");
    } else {
      EXPECT_EQ(platform.Errors(),
                "taveno-client: no answer to the login yet: either the module pauses after wrong passwords "
                "(up to 30 s), or the program on this port is not Taveno; waiting 30 s more\n");
    }
    ASSERT_EQ(platform.sent.size(), 2u);
    EXPECT_EQ(platform.sent[1].atMs, answerMs);
  }
}

// Each further text waits until the link has been quiet for a moment, since
// the module drops a text that comes while the player is still busy; the
// session ends after the quiet of --wait.
TEST(ClientSession, PacesTextsAndEndsAfterTheQuiet) {
  FakePlatform platform;
  Answering(platform, 20);
  EXPECT_EQ(RunClient({"Play", "Status", "Stop"}, kWithPassword, platform), kExitOk);
  ASSERT_EQ(platform.sent.size(), 4u);
  EXPECT_EQ(platform.sent[1].atMs, 10u);  // at once after PasswordOK
  EXPECT_EQ(platform.sent[2].atMs, platform.sent[1].atMs + 20 + 300);
  EXPECT_EQ(platform.sent[3].atMs, platform.sent[2].atMs + 20 + 300);
  EXPECT_EQ(platform.now, platform.sent[3].atMs + 20 + 300);
  EXPECT_EQ(platform.out, (std::vector<std::string>{"Play done", "Status done", "Stop done"}));
}

TEST(ClientSession, EndsAtTheNthText) {
  FakePlatform platform;
  platform.At(40, Received("Status|Playing|2|F\xFCr Elise"));
  platform.At(4000, Received("Next"));
  platform.At(4500, Received("not shown"));
  EXPECT_EQ(RunClient({"-n", "2", "Status"}, kWithPassword, platform), kExitOk);
  EXPECT_EQ(platform.out, (std::vector<std::string>{"Status|Playing|2|F\xC3\xBCr Elise", "Next"}));
  EXPECT_EQ(platform.now, 4000u);
}

// Typed texts go in Windows-1252 and come back shown in UTF-8 with the bytes
// that do not print escaped; --raw leaves both alone.
TEST(ClientSession, ConvertsBothWaysUnlessRaw) {
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw);
    FakePlatform platform;
    platform.At(40, Received("\x96 \xFC\x1B"));
    std::vector<std::string> args{"F\xC3\xBCr \xE2\x80\x93"};
    if (raw) args.insert(args.begin(), "--raw");
    EXPECT_EQ(RunClient(args, kWithPassword, platform), kExitOk);
    ASSERT_EQ(platform.sent.size(), 2u);
    EXPECT_EQ(platform.sent[1].text, raw ? "F\xC3\xBCr \xE2\x80\x93" : "F\xFCr \x96");
    EXPECT_EQ(platform.out, (std::vector<std::string>{raw ? "\x96 \xFC\x1B" : "\xE2\x80\x93 \xC3\xBC\\x1B"}));
  }
}

TEST(ClientSession, UnmappedCharactersAreNoted) {
  FakePlatform platform;
  EXPECT_EQ(RunClient({"\xE6\x97\xA5\xE6\x9C\xAC"}, kWithPassword, platform), kExitOk);
  EXPECT_EQ(platform.sent[1].text, "??");
  EXPECT_EQ(platform.Errors(), "taveno-client: note: 2 characters have no Windows-1252 form and went as \"?\"\n");
}

// Standard input: each line as it comes, LF or CR LF, the last one without
// LF too; empty lines are not sent; the session ends after the quiet that
// follows the end of input.
TEST(ClientSession, InteractiveFromAPipe) {
  FakePlatform platform;
  Answering(platform, 5);
  platform.At(100, {WaitResult::kInput, "Play\r\n\r\nSta"});
  platform.At(150, {WaitResult::kInput, "tus\nStop"});
  platform.At(160, {WaitResult::kInputEnd, ""});
  EXPECT_EQ(RunClient({}, kWithPassword, platform), kExitOk);
  ASSERT_EQ(platform.sent.size(), 4u);
  EXPECT_EQ(platform.sent[1].text, "Play");
  EXPECT_EQ(platform.sent[2].text, "Status");
  EXPECT_EQ(platform.sent[3].text, "Stop");
  EXPECT_EQ(platform.out, (std::vector<std::string>{"Play done", "Status done", "Stop done"}));
  EXPECT_EQ(platform.Errors(), "");
}

// The password comes from --password-file, TAVENO_PASSWORD or the terminal,
// in that order, goes in Windows-1252, and is never printed.
TEST(ClientSession, PasswordSources) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> variable;
    bool terminal;
    int exit;
    std::string login;  // what was sent; "" when nothing was
  };
  const Case cases[] = {
      {"file first", {"--password-file", "pw.txt", "x"}, "env-pw", true, kExitOk, "Password=gr\xFCn-1"},
      {"then the variable", {"x"}, "env-pw", true, kExitOk, "Password=env-pw"},
      {"an empty variable is an empty password", {"x"}, "", true, kExitOk, "Password="},
      {"then the terminal", {"x"}, std::nullopt, true, kExitOk, "Password=typed \xFC"},
      {"no terminal to ask on", {"x"}, std::nullopt, false, kExitUsage, ""},
      {"a missing file", {"--password-file", "none.txt", "x"}, "env-pw", true, kExitUsage, ""},
      {"raw leaves the file's bytes", {"--raw", "--password-file", "pw.txt", "x"}, std::nullopt, false, kExitOk,
       "Password=gr\xC3\xBCn-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.terminal = c.terminal;
    platform.typed = "typed \xC3\xBC";
    platform.files["pw.txt"] = "gr\xC3\xBCn-1\r\nsecond line\n";
    EXPECT_EQ(RunClient(c.args, {std::nullopt, std::nullopt, c.variable}, platform), c.exit);
    EXPECT_EQ(platform.sent.empty() ? "" : platform.sent[0].text, c.login);
    for (const char* secret : {"gr", "env-pw", "typed"}) {
      EXPECT_EQ(platform.Errors().find(secret), std::string::npos) << platform.Errors();
      for (const std::string& line : platform.out) EXPECT_EQ(line.find(secret), std::string::npos);
    }
  }
}

}  // namespace
