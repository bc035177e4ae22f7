// The guessing pause end to end against a guesser with many addresses: each
// connection from an address of its own on 127.0.0.0/8.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

constexpr char kPassword[] = "secret";
constexpr int kPort = 22140;
constexpr std::uint32_t kVictim = (127u << 24) | (2u << 16) | 1;  // 127.2.0.1
std::uint32_t Guesser(int n) { return (127u << 24) | (1u << 16) | static_cast<std::uint32_t>(n); }

// The module listens again a moment after its last client has gone; asked
// often, so that a flood of connections is one.
std::optional<Client> ConnectFrom(std::uint32_t address) {
  const auto deadline = Clock::now() + 10s;
  std::optional<Client> client;
  while (!(client = Client::TryConnect(kPort, nullptr, address)) && Clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  return client;
}

// More addresses than the module remembers, one wrong password from each: an
// address in its pause keeps it, so its right password is answered when the
// pause ends, not at once.
class Throttle : public ModuleTest {};

TEST_F(Throttle, AFloodFromManyAddressesEndsNoPause) {
  ModuleFolder::WriteTavenoIni({{"Port", std::to_string(kPort)}, {"Password", kPassword}});
  TestHost host;
  host.Launch();
  ASSERT_TRUE(host.WaitForMail(1, 10s)) << "no Register";

  // Five wrong passwords at once: the fourth is read after a pause of 1 s,
  // the fifth 2 s later, and the fifth begins a pause of 4 s.
  constexpr auto kFifthPause = 4s;
  std::optional<Client> victim = ConnectFrom(kVictim);
  ASSERT_TRUE(victim) << "the module does not listen";
  std::string guesses;
  for (int i = 0; i < 5; ++i) guesses += Frame("Password=wrong");
  ASSERT_TRUE(victim->Send(guesses));
  for (int i = 0; i < 5; ++i) ASSERT_EQ(victim->ReadFrame(10s), "PasswordWrong") << "answer " << i;
  const auto pausedAt = Clock::now();
  victim.reset();

  // 300 further addresses, each sending one wrong password; one that gets no
  // answer at once is held by a pause, and the guesser moves on.
  const auto floodEnd = pausedAt + kFifthPause / 2;
  int answered = 0;
  for (int n = 0; n < 300 && Clock::now() < floodEnd; ++n) {
    std::optional<Client> guesser = ConnectFrom(Guesser(n));
    ASSERT_TRUE(guesser) << "the module does not listen again";
    ASSERT_TRUE(guesser->SendFrame("Password=wrong"));
    answered += guesser->ReadFrame(100ms) == "PasswordWrong";
  }
  ASSERT_GT(answered, 256) << "too few guesses in time to fill the module's memory";

  // The victim's address again: it starts held for the rest of its pause.
  victim = ConnectFrom(kVictim);
  ASSERT_TRUE(victim) << "the module does not listen again";
  ASSERT_TRUE(victim->SendFrame(std::string("Password=") + kPassword));
  EXPECT_EQ(victim->ReadFrame(kFifthPause + 10s), "PasswordOK");
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pausedAt);
  EXPECT_GE(waited.count(), std::chrono::milliseconds(kFifthPause - 200ms).count())
      << "the right password was answered " << waited.count() << " ms after the pause began: the flood ended it";
}

}  // namespace
}  // namespace e2e
