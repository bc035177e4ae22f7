// How often a client's commands reach the player in the order sent, when
// each goes in a TCP segment of its own a few milliseconds after the one
// before, without waiting for its answer. Runs the demo player, which starts
// the module and answers every command at once, under Wine; prints one line
// per pattern. Not a test: it fails only when the player cannot be run.
//   bench/order/run-order-bench [WINDOWS-PATH-OF-Taveno.exe]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

constexpr char kPassword[] = "secret";
constexpr char kPlayerClass[] = "TavenoDemoPlayer";
constexpr int kPort = 22390;
constexpr int kTrials = 10;

std::string WindowsPath(const std::string& name) {
  std::string path = std::string("Z:") + TAVENO_WIN32_DIR + "/" + name;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

struct Pattern {
  const char* what;
  int commands;
  int minGapMs, maxGapMs;
};

class Order : public ModuleTest {
 protected:
  void TearDown() override {
    if (!host_ || !player_ || host_->HasExited(player_)) return;
    for (const Window& w : host_->Windows(player_, "", kPlayerClass)) host_->Command("close " + std::to_string(w.hwnd));
    host_->WaitForExit(player_, 10s);
  }

  std::unique_ptr<TestHost> host_;
  int player_ = 0;
};

TEST_F(Order, CommandsSentApartEachInASegmentOfItsOwn) {
  const char* module = std::getenv("TAVENO_ORDER_MODULE");
  const std::string modulePath = module && *module ? module : WindowsPath("Taveno.exe");
  ModuleFolder::WriteTavenoIni({{"Port", std::to_string(kPort)}, {"Password", kPassword}});
  host_ = std::make_unique<TestHost>();
  const auto started = host_->Command("start " + Hex("--track-seconds 3600 \"" + modulePath + "\"") + " " +
                                      Hex(WindowsPath("taveno-demo-host.exe")));
  ASSERT_TRUE(started);
  player_ = std::stoi(*started);
  std::optional<Client> client = Client::Connect(kPort);
  ASSERT_TRUE(client) << "the module the player started does not listen";
  ASSERT_TRUE(client->Login(kPassword));

  std::printf("module: %s\n", modulePath.c_str());
  std::mt19937 random(13);
  int volume = 0;
  for (const Pattern& p : {Pattern{"3 commands 5 ms apart", 3, 5, 5}, Pattern{"5 commands 1-10 ms apart", 5, 1, 10}}) {
    int inOrder = 0;
    std::map<std::string, int> orders;  // the order the answers came in, and how often
    for (int trial = 0; trial < kTrials; ++trial) {
      std::vector<std::string> sent;
      for (int i = 0; i < p.commands; ++i) {
        if (i > 0)
          std::this_thread::sleep_for(
              std::chrono::milliseconds(std::uniform_int_distribution<int>(p.minGapMs, p.maxGapMs)(random)));
        sent.push_back(std::to_string(volume++ % 101));
        ASSERT_TRUE(client->SendFrame("Volume=" + sent.back()));
      }
      std::string order;
      bool same = true;
      for (int i = 0; i < p.commands; ++i) {
        const std::optional<std::string> answer = client->ReadFrame(5s);
        if (!answer) {
          order += " lost";
          same = false;
          break;
        }
        const auto at = std::find(sent.begin(), sent.end(), answer->substr(answer->find('|') + 1));
        order += (order.empty() ? "" : ",") + std::to_string(at - sent.begin() + 1);
        same = same && at == sent.begin() + i;
      }
      inOrder += same;
      ++orders[order];
      std::this_thread::sleep_for(100ms);  // the trials apart from each other
    }
    std::printf("%s: %d of %d in order;", p.what, inOrder, kTrials);
    for (const auto& [order, count] : orders) std::printf(" %s x%d", order.c_str(), count);
    std::printf("\n");
  }
}

}  // namespace
}  // namespace e2e
