#pragma once
// The host application's mailbox window, reached by window messages that wait
// at most a second each. The handle is the one the host wrote into Module.ini.
#include <cstddef>
#include <cstdint>
#include <string>

class HostMailbox {
 public:
  virtual ~HostMailbox() = default;
  // Whether the handle names an existing window.
  virtual bool Exists(std::int32_t hwnd) = 0;
  // Asks the window for its text; false when the call failed or timed out,
  // else the number of characters copied.
  virtual bool QueryText(std::int32_t hwnd, std::size_t& charsCopied) = 0;
  // Sets the window's text; false when the call failed or timed out.
  virtual bool WriteText(std::int32_t hwnd, const std::string& text) = 0;
};
