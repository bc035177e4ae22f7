#pragma once
#include "link/EventPump.h"

// Dispatches what waits in the thread's queue and returns. A WM_QUIT met on
// the way is put back for the main loop.
//
// Each pass can run a handler that passes again; past kMaxPumpNesting levels
// a pass dispatches nothing (see link/Limits.h).
class EventPumpWin32 : public EventPump {
 public:
  void RunOnePass() override;

 private:
  int depth_ = 0;
};
