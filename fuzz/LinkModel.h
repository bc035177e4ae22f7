#pragma once
// The literal models the link fuzzer checks the module against. Built apart
// and without the fuzzer's instrumentation or the sanitizers: their loops
// (over a flood's bytes, over the remembered addresses) would otherwise take
// much of each run, and their branches are the models', not the module's.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends bytes to buffer and cuts frames out of it with the receive loop's
// steps: noise goes on arrival and after each frame, empty payloads are
// skipped. The texts cut are appended to texts.
void CutFrames(std::string& buffer, std::string_view bytes, std::vector<std::string>& texts);

// The guessing pause, rule by rule as the protocol's documentation states
// it, over a plain list of addresses.
class ThrottleModel {
 public:
  // A wrong password from peer: the pause that follows, in ms.
  std::uint32_t Failed(const std::string& peer, std::uint64_t now);
  void Succeeded(const std::string& peer);
  // How long a connection from peer is held now, in ms.
  std::uint32_t PauseLeft(const std::string& peer, std::uint64_t now) const;

 private:
  struct Address {
    std::string peer;
    int failures;
    std::uint64_t lastFailure;
  };
  static std::uint32_t Pause(int failures);
  static bool InPause(const Address& a, std::uint64_t now);
  std::uint32_t UntilFirstPauseEnds(std::uint64_t now) const;
  bool AllInPause(std::uint64_t now) const;

  std::vector<Address> remembered_;
};
