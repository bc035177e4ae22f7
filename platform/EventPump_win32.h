#pragma once
#include "link/EventPump.h"

// Dispatches what waits in the thread's queue and returns. A WM_QUIT met on
// the way is put back for the main loop.
//
// Each pass can run a handler that passes again, so a client that streams
// without pause could nest passes without end. Past a few levels a pass
// dispatches nothing: the events stay queued, in order, for the passes below.
class EventPumpWin32 : public EventPump {
 public:
  void RunOnePass() override;

 private:
  static constexpr int kMaxDepth = 8;
  int depth_ = 0;
};
