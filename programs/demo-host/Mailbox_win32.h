#pragma once
// The demo player's mailbox: a hidden window whose handle goes into
// Module.ini. The module writes "<AppComm handle>|<text>" into it with
// WM_SETTEXT; the mailbox takes each text out as it arrives, so it is empty
// again whenever the module looks, and hands it on after the module's call
// has returned.
#include <windows.h>

#include <deque>
#include <functional>
#include <string>

class Mailbox {
 public:
  explicit Mailbox(std::function<void(const std::string&)> onText) : onText_(std::move(onText)) {}
  ~Mailbox();
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  bool Create(HINSTANCE instance);
  HWND Handle() const { return window_; }

 private:
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::function<void(const std::string&)> onText_;
  std::deque<std::string> arrived_;
  HWND window_ = nullptr;
};
