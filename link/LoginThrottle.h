#pragma once
// Slows down password guessing: after a few wrong passwords in a row from one
// address, reading from it pauses, longer with each further failure. The
// memory of an address outlives its connections for a few minutes.
#include <cstdint>
#include <string>
#include <unordered_map>

class LoginThrottle {
 public:
  // Records a wrong password; the pause that now applies, in ms (0: none).
  std::uint32_t Failed(const std::string& peer, std::uint64_t nowMs);
  // A right password forgives the address.
  void Succeeded(const std::string& peer);
  // What is left of the address's current pause, in ms.
  std::uint32_t PauseLeft(const std::string& peer, std::uint64_t nowMs) const;

 private:
  struct Record {
    int failures = 0;
    std::uint64_t lastFailureMs = 0;
  };
  static std::uint32_t PauseFor(int failures);
  void Forget(std::uint64_t nowMs);

  std::unordered_map<std::string, Record> peers_;
};
