#pragma once
#include "link/EventPump.h"

// Dispatches what waits in the thread's queue and returns. A WM_QUIT met on
// the way is put back for the main loop.
class EventPumpWin32 : public EventPump {
 public:
  void RunOnePass() override;
};
