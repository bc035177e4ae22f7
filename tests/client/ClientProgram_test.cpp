// Both builds of taveno-client, the Linux one and the Windows one under
// Wine, against Taveno.exe with the test host playing the player.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/client/ClientProcess.h"
#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

constexpr int kDefaultPort = 7620;
constexpr char kPassword[] = "pw-Qx7-geheim";

std::string BuildName(const ::testing::TestParamInfo<ClientBuild>& info) {
  return info.param == ClientBuild::kWindows ? "Windows" : "Native";
}

// A listener whose one-place queue is full: the system drops further
// connection requests, as a firewall that drops them does.
class SilentListener {
 public:
  explicit SilentListener(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 0), 0);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~SilentListener() {
    close(filler_);
    close(listener_);
  }

 private:
  int listener_ = -1;
  int filler_ = -1;
};

// Whether a socket of this network listens on the port, seen without
// connecting (a connection would take the module's one place for a moment).
bool Listening(int port) {
  char local[16];
  std::snprintf(local, sizeof local, ":%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    fields >> slot >> address >> remote >> state;
    if (state == "0A" && address.size() > 5 && address.substr(address.size() - 5) == local) return true;
  }
  return false;
}

class ClientProgram : public ModuleTest, public ::testing::WithParamInterface<ClientBuild> {
 protected:
  // Taveno.exe on port with kPassword, its host echoing each command back.
  void StartModule(int port = kDefaultPort) {
    host_.reset();
    ModuleFolder::WriteTavenoIni({{"Port", std::to_string(port)}, {"Password", kPassword}});
    host_ = std::make_unique<TestHost>();
    ASSERT_GT(host_->Launch(), 0);
    ASSERT_TRUE(host_->WaitForMail(1, 10s)) << "no Register";
    const std::string registered = host_->Mail()[0];
    prefix_ = registered.substr(0, registered.find('|') + 1);
    ASSERT_TRUE(host_->Command("echo on"));
    // Listening starts a moment after Register; a user's client comes later.
    ASSERT_TRUE(WaitUntil([&] { return Listening(port); }, 20s)) << "the module does not listen";
  }

  // What the client's texts became in the host's mailbox after Register,
  // without the "<AppComm>|" in front.
  std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    const std::vector<std::string> mail = host_->Mail();
    for (std::size_t i = 1; i < mail.size(); ++i) {
      EXPECT_EQ(mail[i].compare(0, prefix_.size(), prefix_), 0);
      commands.push_back(mail[i].substr(std::min(prefix_.size(), mail[i].size())));
    }
    return commands;
  }

  ClientResult Run(const std::vector<std::string>& args, std::string input = "",
                   ClientProcess::Variables variables = {{"TAVENO_PASSWORD", kPassword}}) {
    return RunClientProgram(GetParam(), args, variables, std::move(input));
  }

  std::unique_ptr<TestHost> host_;
  std::string prefix_;
};

INSTANTIATE_TEST_SUITE_P(Builds, ClientProgram, ::testing::Values(ClientBuild::kNative, ClientBuild::kWindows),
                         BuildName);

// Each cause of an end has its exit code and a line on standard error that
// names it.
TEST_P(ClientProgram, ExitCodes) {
  enum World { kNoModule, kModule, kModuleWithClient, kSilent };
  enum During { kNothing, kAppClose, kKillModule };
  struct Case {
    const char* name;
    World world;
    std::vector<std::string> args;
    std::string input;
    During during;  // done once the first line of input reached the host
    const char* password;
    int exit;
    const char* says;
  };
  const std::string tooLong(65536, 'x');
  const Case cases[] = {
      {"done", kModule, {"Status"}, "", kNothing, kPassword, 0, ""},
      {"usage", kNoModule, {"-p", "abc", "Status"}, "", kNothing, kPassword, 2, "-p abc: a port is a number"},
      {"host not found", kNoModule, {"-h", "nosuch.invalid", "Status"}, "", kNothing, kPassword, 3,
       "cannot find the host \"nosuch.invalid\""},
      {"refused: no module", kNoModule, {"Status"}, "", kNothing, kPassword, 4,
       "nothing listens on 127.0.0.1:7620: is the player running with the module"},
      {"refused: another client", kModuleWithClient, {"Status"}, "", kNothing, kPassword, 4,
       "or is another client connected (one at a time; taveno-web is one while it runs)?"},
      {"no answer", kSilent, {"Status"}, "", kNothing, kPassword, 5, "no answer from 127.0.0.1:7620 within 5 s"},
      {"wrong password", kModule, {"Status"}, "", kNothing, "guess", 6, "wrong password for 127.0.0.1:7620"},
      // A long --wait: the end comes from what the test does, never from a quiet spell while it does it.
      {"the player ended the module", kModule, {"--wait", "60"}, "Hello\n", kAppClose, kPassword, 7,
       "the player ended the module (AppClose)"},
      {"text too long", kModule, {}, "Hello\n" + tooLong + "\n", kNothing, kPassword, 8,
       "a text of 65536 bytes is longer than the 65,535 bytes a message can hold"},
      {"connection lost", kModule, {"--wait", "60"}, "Hello\n", kKillModule, kPassword, 9,
       "the connection to 127.0.0.1:7620 ended without AppClose"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Client> other;
    std::unique_ptr<SilentListener> silent;
    if (c.world == kModule || c.world == kModuleWithClient) {
      ASSERT_NO_FATAL_FAILURE(StartModule());
      if (c.world == kModuleWithClient) {
        other = Client::Connect(kDefaultPort);
        ASSERT_TRUE(other && other->Login(kPassword));
      }
    } else {
      host_.reset();
    }
    if (c.world == kSilent) silent = std::make_unique<SilentListener>(kDefaultPort);

    ClientProcess client(GetParam(), c.args, {{"TAVENO_PASSWORD", c.password}}, c.input, c.during != kNothing);
    if (c.during != kNothing) {
      ASSERT_TRUE(host_->WaitForMail(2, 20s)) << "the first line did not reach the host";
      if (c.during == kAppClose) {
        ASSERT_TRUE(host_->SendToModule("AppClose"));
      } else {
        ASSERT_TRUE(host_->Command("kill 1"));
      }
    }
    const ClientResult result = client.Finish();
    EXPECT_EQ(result.exit, c.exit) << result.err;
    if (*c.says) {
      const std::vector<std::string> errors = LinesOf(result.err);
      ASSERT_EQ(errors.size(), 1u) << result.err;
      EXPECT_EQ(errors[0].rfind("taveno-client: ", 0), 0u);
      EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
    } else {
      EXPECT_EQ(result.err, "");
    }
  }
}

// Every byte 1-255 in a text of the longest length, to the player and back,
// with --raw. A line of standard input cannot hold LF, so the Windows build,
// whose command line cannot hold 65,535 bytes, sends one without it.
TEST_P(ClientProgram, BytesBothWaysUnchanged) {
  ASSERT_NO_FATAL_FAILURE(StartModule(7631));
  std::string text;
  std::string input;
  std::vector<std::string> args{"--raw", "-n", "1", "--wait", "20"};
  if (GetParam() == ClientBuild::kNative) {
    text = EveryByte(65535);
    args.push_back(text);
  } else {
    for (int byte = 1; text.size() < 65535; byte = byte % 255 + 1)
      if (byte != '\n') text += static_cast<char>(byte);
    text.back() = 'x';  // a CR there would go as the line end's
    input = text + "\n";
  }
  const ClientResult result = Run(args, input, {{"TAVENO_PASSWORD", kPassword}, {"TAVENO_PORT", "7631"}});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_TRUE(result.out == text + LineEnd(GetParam())) << result.out.size() << " bytes out";
  const std::vector<std::string> commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_TRUE(commands[0] == text) << commands[0].size() << " bytes in the mailbox";
}

// Typed text goes to the player in Windows-1252 (FC for ü, 96 for the en
// dash); the player's text is shown in UTF-8, with the bytes that do not
// print escaped.
TEST_P(ClientProgram, ConvertsBetweenUtf8AndWindows1252) {
  ASSERT_NO_FATAL_FAILURE(StartModule());
  ClientProcess client(GetParam(), {"-n", "2", "--wait", "20", "F\xC3\xBCr Elise \xE2\x80\x93 Satz 2"},
                       {{"TAVENO_PASSWORD", kPassword}}, "");
  ASSERT_TRUE(host_->WaitForMail(2, 20s));
  ASSERT_TRUE(host_->SendToModule("\x1B[2J\x81 \xDC"));
  const ClientResult result = client.Finish();
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(Commands(), std::vector<std::string>{"F\xFCr Elise \x96 Satz 2"});
  std::vector<std::string> lines = LinesOf(result.out);
  std::sort(lines.begin(), lines.end());  // the echo and the host's own text may cross
  EXPECT_EQ(lines, (std::vector<std::string>{"F\xC3\xBCr Elise \xE2\x80\x93 Satz 2", "\\x1B[2J\\x81 \xC3\x9C"}));
}

// Lines from a pipe: CR LF or LF, the last one without a line end too; each
// reaches the player as it was typed, and each answer is printed.
TEST_P(ClientProgram, InteractiveThroughAPipe) {
  ASSERT_NO_FATAL_FAILURE(StartModule());
  const ClientResult result = Run({}, "Play\r\nVolume=50\nStatus");
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Commands(), (std::vector<std::string>{"Play", "Volume=50", "Status"}));
  EXPECT_EQ(LinesOf(result.out), (std::vector<std::string>{"Play", "Volume=50", "Status"}));
}

// The module listens again a few ms after a client leaves; the next client
// right behind it gets in all the same.
TEST_P(ClientProgram, OneClientRightAfterAnother) {
  ASSERT_NO_FATAL_FAILURE(StartModule());
  for (const char* command : {"Play", "Stop"}) {
    const ClientResult result = Run({command});
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(LinesOf(result.out), std::vector<std::string>{command});
  }
}

// A listening socket of this test on 127.0.0.1.
int ListenOn(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(listener, 1), 0);
  return listener;
}

bool Readable(int fd, Clock::duration limit) {
  pollfd poller{fd, POLLIN, 0};
  return poll(&poller, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count())) == 1;
}

// The next frame's payload from a connection, within limit.
std::optional<std::string> ReadPayload(int fd, std::string& buffer, Clock::duration limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    if (buffer.size() >= 3) {
      const std::size_t length = (static_cast<unsigned char>(buffer[1]) << 8) | static_cast<unsigned char>(buffer[2]);
      if (buffer.size() >= length + 4) {
        std::string payload = buffer.substr(3, length);
        buffer.erase(0, length + 4);
        return payload;
      }
    }
    char chunk[4096];
    if (!Readable(fd, deadline - Clock::now())) return std::nullopt;
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

// The system takes a connection into the queue of a listener that the module
// closes a moment later, while it takes another client: the queued one is
// reset before any answer. The client connects again, as after a refusal,
// and gets in once the module listens again.
TEST_P(ClientProgram, AConnectionResetBeforeAnyAnswerIsTriedAgain) {
  host_.reset();
  constexpr int kPort = 7633;
  int listener = ListenOn(kPort);
  ClientProcess client(GetParam(), {"-p", std::to_string(kPort), "Status"}, {{"TAVENO_PASSWORD", kPassword}}, "");
  ASSERT_TRUE(Readable(listener, 30s)) << "the client did not connect";
  close(listener);  // resets the queued connection
  listener = ListenOn(kPort);
  ASSERT_TRUE(Readable(listener, 5s)) << "the client did not connect again";
  const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ASSERT_GE(connection, 0);
  std::string buffer;
  EXPECT_EQ(ReadPayload(connection, buffer, 5s), std::optional<std::string>(std::string("Password=") + kPassword));
  const std::string answer = Frame("PasswordOK");
  EXPECT_EQ(write(connection, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  EXPECT_EQ(ReadPayload(connection, buffer, 5s), std::optional<std::string>("Status"));
  const std::string status = Frame("Status|Playing|1|Morgenstimmung");
  EXPECT_EQ(write(connection, status.data(), status.size()), static_cast<ssize_t>(status.size()));
  const ClientResult result = client.Finish();
  close(connection);
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(LinesOf(result.out), std::vector<std::string>{"Status|Playing|1|Morgenstimmung"});
}

// The password is on no process's command line and never printed, from the
// environment or from a file.
TEST_P(ClientProgram, PasswordNeverShown) {
  ASSERT_NO_FATAL_FAILURE(StartModule());
  const std::string file = ModuleFolder::Path() + "/client-password.txt";
  std::ofstream(file) << kPassword << "\r\n";
  const ClientProcess::Variables sources[] = {{{"TAVENO_PASSWORD", kPassword}}, {}};
  for (const ClientProcess::Variables& variables : sources) {
    SCOPED_TRACE(variables.empty() ? "file" : "environment");
    const std::size_t before = host_->Mail().size();
    std::vector<std::string> args;
    if (variables.empty()) args = {"--password-file", file};
    ClientProcess client(GetParam(), args, variables, "Hello\n", true);
    ASSERT_TRUE(host_->WaitForMail(before + 1, 20s)) << "not logged in";
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
      const std::string words((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
      EXPECT_EQ(words.find(kPassword), std::string::npos) << entry.path() << ": " << words;
    }
    const ClientResult result = client.Finish();
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out.find(kPassword), std::string::npos);
    EXPECT_EQ(result.err.find(kPassword), std::string::npos);
  }
}

// After wrong passwords the module holds the next login back; the client
// says so and waits instead of giving up.
using ClientLogin = ModuleTest;

TEST_F(ClientLogin, WaitsOutThePauseAfterWrongPasswords) {
  ModuleFolder::WriteTavenoIni({{"Port", std::to_string(kDefaultPort)}, {"Password", kPassword}});
  TestHost host;
  ASSERT_GT(host.Launch(), 0);
  ASSERT_TRUE(host.WaitForMail(1, 10s));
  {
    // Five in a row: the pause after the fifth is 4 s, past the client's
    // 2 s before it speaks up.
    std::optional<Client> guesser = Client::Connect(kDefaultPort);
    ASSERT_TRUE(guesser);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(guesser->SendFrame("Password=guess"));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(guesser->ReadFrame(15s), std::optional<std::string>("PasswordWrong"));
  }
  const ClientResult result =
      RunClientProgram(ClientBuild::kNative, {"Status"}, {{"TAVENO_PASSWORD", kPassword}});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.err,
            "taveno-client: no answer to the login yet: either the module pauses after wrong passwords (up to "
            "30 s), or the program on this port is not Taveno; waiting 30 s more\n");
}

}  // namespace
}  // namespace e2e
