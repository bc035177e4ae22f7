#pragma once
// AppComm: the module's own hidden text box that the host application writes
// into. Its handle is the module's address on the host link. Each text the
// host writes that differs from the one held raises the Change event, also
// the empty text.
#include <cstdint>
#include <string>

class OwnMailbox {
 public:
  virtual ~OwnMailbox() = default;
  virtual std::int32_t Handle() const = 0;
  // The text held, and the box empty: the module's own emptying raises no
  // Change, so no handler runs for it.
  virtual std::string TakeText() = 0;
};
