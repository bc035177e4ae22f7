// How many wrong passwords the module compares in a while when a guesser
// takes turns over many addresses, beside what it compares from one address
// in the same time (the floor: three free guesses, then the pauses). Each
// connection comes from an address of 127.1.0.0/16, sends three guesses at
// once and waits for their answers (a guess is answered as soon as it is
// compared; one held by a pause is compared when the pause ends, whether
// its client waits or leaves, and the module serves no one else meanwhile),
// then the next address takes its turn.
// Not a test: it fails only when the module cannot be run.
//   bench/throttle/run-throttle-bench [SECONDS [WINDOWS-PATH-OF-Taveno.exe]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

constexpr char kPassword[] = "secret";
constexpr int kPort = 22395;
constexpr int kGuessesPerConnection = 3;

// One connection from 127.1.(n / 256).(n % 256): the wrong passwords it got
// answered, or -1 when it could not connect.
int GuessFrom(int n, Clock::time_point end) {
  std::optional<Client> client = Client::TryConnect(kPort, nullptr, (127u << 24) | (1u << 16) | unsigned(n));
  if (!client) return -1;
  std::string guesses;
  for (int i = 0; i < kGuessesPerConnection; ++i) guesses += Frame("Password=wrong" + std::to_string(i));
  int answered = 0;
  if (!client->Send(guesses, 1s)) return answered;
  while (answered < kGuessesPerConnection && Clock::now() < end &&
         client->ReadFrame(end - Clock::now()) == "PasswordWrong")
    ++answered;
  return answered;
}

struct Tally {
  long compared = 0;
  long connections = 0;
};

Tally Rotate(int addresses, std::chrono::seconds length) {
  Tally tally;
  const auto end = Clock::now() + length;
  for (int n = 0; Clock::now() < end; n = (n + 1) % addresses) {
    int answered = -1;
    // The module listens again a moment after the last connection closed.
    while (answered < 0 && Clock::now() < end) answered = GuessFrom(n, end);
    if (answered < 0) break;
    ++tally.connections;
    tally.compared += answered;
  }
  return tally;
}

class Throttle : public ModuleTest {};

TEST_F(Throttle, GuessesComparedFromManyAddressesBesideOne) {
  const char* given = std::getenv("TAVENO_THROTTLE_SECONDS");
  const std::chrono::seconds length(given && *given ? std::atoi(given) : 20);
  const char* module = std::getenv("TAVENO_THROTTLE_MODULE");  // another build's Windows path
  if (module && *module) std::printf("module: %s\n", module);
  struct Run {
    const char* what;
    int addresses;
  };
  for (const Run& run : {Run{"1 address", 1}, Run{"300 addresses", 300}}) {
    // A fresh module each time: nothing remembered from the run before.
    ModuleFolder::WriteTavenoIni({{"Port", std::to_string(kPort)}, {"Password", kPassword}});
    auto host = std::make_unique<TestHost>();
    if (module && *module) {
      host->WriteAppCommPort();
      ASSERT_TRUE(host->Command("start " + Hex("/Mod") + " " + Hex(module)));
    } else {
      host->Launch();
    }
    ASSERT_TRUE(host->WaitForMail(1, 20s)) << "no Register";
    const Tally tally = Rotate(run.addresses, length);
    std::printf("%-14s %lld s: %ld wrong passwords compared, %ld connections\n", run.what,
                static_cast<long long>(length.count()), tally.compared, tally.connections);
    std::fflush(stdout);
  }
}

}  // namespace
}  // namespace e2e
