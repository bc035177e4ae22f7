#pragma once
// Timers of the main window. A started timer fires every interval until it is
// stopped, on the UI thread, like a window timer.
#include <cstdint>

enum class TimerId : unsigned {
  Watchdog = 1,       // Timer1, the host watchdog
  LoginDeadline = 2,  // a connection that has not logged in in time is closed
  ReadPause = 3,      // end of a pause after repeated wrong passwords
  LoginLifetime = 4,  // the longest life of a connection that has not logged in
};

class Timers {
 public:
  virtual ~Timers() = default;
  virtual void Start(TimerId id, std::uint32_t intervalMs) = 0;
  virtual void Stop(TimerId id) = 0;
  // Milliseconds from a fixed point, never going back.
  virtual std::uint64_t NowMs() const = 0;
};
