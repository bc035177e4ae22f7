#pragma once
// Slows down password guessing: after a few wrong passwords in a row from one
// address, reading from it pauses, longer with each further failure. The
// memory of an address outlives its connections for a few minutes.
//
// The table is bounded. An address in its pause is never forgotten to make
// room, and rotating addresses wins back no free guesses: a newcomer takes
// the place, and the failures, of the address whose last failure is oldest
// among those not in a pause. While every remembered address is in its
// pause, an address not among them is held as a paused one is, until the
// first of those pauses ends.
#include <cstdint>
#include <string>
#include <unordered_map>

class LoginThrottle {
 public:
  // Records a wrong password; the pause that now applies, in ms (0: none).
  std::uint32_t Failed(const std::string& peer, std::uint64_t nowMs);
  // A right password forgives the address.
  void Succeeded(const std::string& peer);
  // What is left of the pause that holds the address, in ms: its own, or,
  // for one not remembered while the table is full of paused addresses, the
  // time until the first of their pauses ends.
  std::uint32_t PauseLeft(const std::string& peer, std::uint64_t nowMs) const;

 private:
  struct Record {
    int failures = 0;
    std::uint64_t lastFailureMs = 0;
  };
  using Table = std::unordered_map<std::string, Record>;
  static std::uint32_t PauseFor(int failures);
  static std::uint64_t PauseEndMs(const Record& record);
  static bool Remembered(const Record& record, std::uint64_t nowMs);
  // The record a newcomer may take the place of: the one forgotten already,
  // else the one not in a pause whose last failure is oldest; end() when
  // every record is in its pause.
  Table::const_iterator Displaceable(std::uint64_t nowMs) const;
  // Time until the first pause ends, for a newcomer to a full table.
  std::uint32_t FirstPauseLeft(std::uint64_t nowMs) const;
  void Forget(std::uint64_t nowMs);

  Table peers_;
};
