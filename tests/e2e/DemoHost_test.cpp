// The demo player end to end: taveno-demo-host.exe writes Module.ini and
// starts Taveno.exe, and a TCP client on the Linux side talks to it through
// the module. The test host only operates it from outside: it starts the
// player and closes its window.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

constexpr char kPassword[] = "secret";
constexpr char kPlayerClass[] = "TavenoDemoPlayer";
constexpr int kStartModuleItem = 101;  // IDM_START_MODULE: Module > Start Taveno again
const std::vector<std::string> kTitles = {"Morgenstimmung", "F\xFCr Elise", "Tr\xE4umerei \x96 Kinderszenen",
                                          "Ungarischer Tanz Nr. 5", "Fr\xFChlingsstimmen"};

// The Windows name of a file under the Windows build's folder.
std::string WindowsPath(const std::string& name) {
  std::string path = std::string("Z:") + TAVENO_WIN32_DIR + "/" + name;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string Status(const char* state, std::size_t track) {
  return std::string("Status|") + state + "|" + std::to_string(track) + "|" + kTitles[track - 1];
}

class DemoHost : public ModuleTest {
 protected:
  // The player ends its module when it closes; ended by the test host
  // instead, it would leave the module running into the next test.
  void TearDown() override {
    if (!host_ || !player_ || host_->HasExited(player_)) return;
    ClosePlayer();
    EXPECT_TRUE(host_->WaitForExit(player_, 10s)) << "the player did not end";
  }

  // The player with tracks of trackSeconds, and a client logged in to it.
  void Start(int port, int trackSeconds) {
    ModuleFolder::WriteTavenoIni({{"Port", std::to_string(port)}, {"Password", kPassword}});
    host_ = std::make_unique<TestHost>();
    const auto started = host_->Command("start " + Hex("--track-seconds " + std::to_string(trackSeconds)) + " " +
                                        Hex(WindowsPath("taveno-demo-host.exe")));
    ASSERT_TRUE(started);
    player_ = std::stoi(*started);
    port_ = port;
    client_ = Client::Connect(port);
    ASSERT_TRUE(client_) << "the module the player started does not listen";
    ASSERT_TRUE(client_->Login(kPassword));
  }

  std::optional<std::string> Ask(const std::string& command) {
    if (!client_->SendFrame(command)) return std::nullopt;
    return client_->ReadFrame();
  }

  // Posts WM_CLOSE to the player's window, as its close box does.
  void ClosePlayer() {
    const std::vector<Window> windows = host_->Windows(player_, "", kPlayerClass);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(host_->Command("close " + std::to_string(windows[0].hwnd)));
  }

  std::unique_ptr<TestHost> host_;
  int player_ = 0;
  int port_ = 0;
  std::optional<Client> client_;
};

TEST_F(DemoHost, WritesItsMailboxIntoModuleIniAndKeepsItEmpty) {
  Start(22300, 3600);
  const ModuleFolder::Snapshot ini = ModuleFolder::Take("Module.ini");
  ASSERT_TRUE(ini.exists);
  const std::string prefix = "[Einstellungen]\r\nAppCommPort=";
  ASSERT_EQ(ini.bytes.compare(0, prefix.size(), prefix), 0) << ini.bytes;
  const std::string handle = ini.bytes.substr(prefix.size(), ini.bytes.find('\r', prefix.size()) - prefix.size());
  ASSERT_FALSE(handle.empty());
  ASSERT_EQ(handle.find_first_not_of("0123456789"), std::string::npos) << handle;
  // The module has written "Register" and a command into it by now.
  ASSERT_EQ(Ask("Status"), Status("Playing", 1));
  EXPECT_EQ(host_->TextOf(std::stoll(handle)), "");
}

// In turn, since each answer depends on the commands before it; long tracks,
// so that no track change comes between.
TEST_F(DemoHost, AnswersEachWordOfItsVocabularyByteForByte) {
  Start(22301, 3600);
  std::string list = "List";
  for (std::size_t i = 0; i < kTitles.size(); ++i) list += "|" + std::to_string(i + 1) + "|" + kTitles[i];
  std::string everyByte;  // 1-255: the unknown text comes back as it went
  for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
  const struct {
    std::string command;
    std::string answer;
  } steps[] = {
      {"Status", Status("Playing", 1)},
      {"Next", Status("Playing", 2)},
      {"Status", "Status|Playing|2|F\xFC" "r Elise"},
      {"Pause", Status("Paused", 2)},
      {"Play", Status("Playing", 2)},
      {"Stop", Status("Stopped", 2)},
      {"Previous", Status("Stopped", 1)},
      {"Previous", Status("Stopped", 5)},
      {"Next", Status("Stopped", 1)},
      {"Play=3", Status("Playing", 3)},
      {"Play=6", "Invalid|Play=6"},
      {"List", list},
      {"Volume=40", "Volume|40"},
      {"Volume=101", "Invalid|Volume=101"},
      {"Jump|3", "Unknown|Jump|3"},
      {everyByte, "Unknown|" + everyByte},
  };
  for (const auto& step : steps) {
    const auto answer = Ask(step.command);
    ASSERT_TRUE(answer) << "no answer to " << step.command.substr(0, 20);
    EXPECT_EQ(*answer, step.answer) << "to " << step.command.substr(0, 20);
  }
}

// A client that does not wait for each answer: the player's answer to one
// command comes while the module hands the next one over.
TEST_F(DemoHost, CommandsSentQuicklyReachThePlayerInTheirOrder) {
  Start(22303, 3600);
  int volume = 0;
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::vector<std::string> expected, answers;
    for (int i = 0; i < 5; ++i) {
      const std::string value = std::to_string(volume++);
      expected.push_back("Volume|" + value);
      ASSERT_TRUE(client_->SendFrame("Volume=" + value));
      // Each in a TCP segment of its own, 1 to 10 ms after the one before.
      std::this_thread::sleep_for(std::chrono::milliseconds(1 + (trial + 3 * i) % 10));
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto answer = client_->ReadFrame();
      if (!answer) break;
      answers.push_back(*answer);
    }
    EXPECT_EQ(answers, expected);
  }
}

TEST_F(DemoHost, TellsTheClientWhenATrackEndsAndTheNextBegins) {
  Start(22302, 1);
  // Stop first, so that the track to come is known; track changes may
  // arrive until the stop is in.
  ASSERT_TRUE(client_->SendFrame("Stop"));
  std::optional<std::string> stopped;
  for (int skipped = 0; skipped < 20; ++skipped) {
    stopped = client_->ReadFrame();
    if (!stopped || stopped->rfind("Track|", 0) != 0) break;
  }
  ASSERT_TRUE(stopped);
  ASSERT_EQ(stopped->rfind("Status|Stopped|", 0), 0u) << *stopped;
  const std::size_t track = std::stoul(stopped->substr(15));
  const std::size_t next = track % kTitles.size() + 1;
  ASSERT_EQ(Ask("Play"), Status("Playing", track));
  const auto pushed = client_->ReadFrame(5s);
  EXPECT_EQ(pushed, "Track|" + std::to_string(next) + "|" + kTitles[next - 1]);
}

// The module gone (here ended by force), Module > Start Taveno again starts
// it once more, and clients get in again.
TEST_F(DemoHost, StartsItsModuleAgainFromItsMenu) {
  Start(22304, 3600);
  const std::vector<Window> windows = host_->Windows(player_, "", kPlayerClass);
  ASSERT_EQ(windows.size(), 1u);
  const std::string again = "command " + std::to_string(windows[0].hwnd) + " " + std::to_string(kStartModuleItem);
  // While the module runs the item changes nothing: still one module, one client.
  ASSERT_TRUE(host_->Command(again));
  ASSERT_EQ(Ask("Status"), Status("Playing", 1));

  ASSERT_EQ(std::system("wine taskkill /f /im Taveno.exe >/dev/null 2>&1"), 0);
  ASSERT_TRUE(client_->WaitClosed(10s)) << "the module did not end";  // its connection goes with it

  ASSERT_TRUE(host_->Command(again));
  client_ = Client::Connect(port_, 15s);
  ASSERT_TRUE(client_) << "the module did not start again";
  ASSERT_TRUE(client_->Login(kPassword));
  EXPECT_EQ(Ask("Status"), Status("Playing", 1));
}

TEST_F(DemoHost, SendsAppCloseWhenItsWindowClosesAndEndsWithTheModule) {
  Start(22303, 3600);
  ClosePlayer();
  std::vector<std::string> frames;
  ASSERT_TRUE(client_->WaitClosed(10s, &frames));
  EXPECT_EQ(frames, std::vector<std::string>{"AppClose"});
  EXPECT_EQ(host_->WaitForExit(player_, 10s), 0);
  int error = 0;
  EXPECT_FALSE(Client::TryConnect(port_, &error));
  EXPECT_EQ(error, ECONNREFUSED);
}

}  // namespace
}  // namespace e2e
