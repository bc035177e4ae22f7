#pragma once
// One pass of the event loop: every event already waiting is dispatched, then
// control comes back. Handlers may run nested inside it.
class EventPump {
 public:
  virtual ~EventPump() = default;
  virtual void RunOnePass() = 0;
};
