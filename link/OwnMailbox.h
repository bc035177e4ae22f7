#pragma once
// AppComm: the module's own hidden text box that the host application writes
// into. Its handle is the module's address on the host link.
#include <cstdint>
#include <string>

class OwnMailbox {
 public:
  virtual ~OwnMailbox() = default;
  virtual std::int32_t Handle() const = 0;
  virtual std::string Text() const = 0;
  // Setting a text that differs from the one held raises the Change event,
  // also for the empty text.
  virtual void SetText(const std::string& text) = 0;
};
