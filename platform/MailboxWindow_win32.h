#pragma once
// AppComm on Windows: a hidden child window of a class of its own that keeps
// its text in the process and answers WM_SETTEXT, WM_GETTEXT and
// WM_GETTEXTLENGTH as an edit box does. Under Wine each change of an edit
// box's text costs 100-200 us, and milliseconds at a kilobyte; here a change
// is a string assignment.
//
// The Change notice follows each WM_SETTEXT, and each SetText, that makes the
// text differ from what it was; a WM_SETTEXT from another thread is answered
// before the notice, so the sender does not wait for what the module does
// with the text. The module takes every host text out with
// TakeText, which empties the box without a notice, so two equal host texts
// in a row are two changes and no handler runs for the emptying.
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

class MailboxListener {
 public:
  virtual ~MailboxListener() = default;
  // The text has changed; it may change again before this returns.
  virtual void MailboxChanged() = 0;
};

class MailboxWindow {
 public:
  static constexpr char kClassName[] = "TavenoAppComm";

  explicit MailboxWindow(MailboxListener& listener) : listener_(listener) {}
  ~MailboxWindow();
  MailboxWindow(const MailboxWindow&) = delete;
  MailboxWindow& operator=(const MailboxWindow&) = delete;

  // Makes the window, hidden, as child id of parent; it goes with the parent.
  void Create(HINSTANCE instance, HWND parent, int id);
  HWND Hwnd() const { return window_; }

  const std::string& Text() const { return text_; }
  void SetText(std::string_view text);
  std::string TakeText() { return std::exchange(text_, {}); }

 private:
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT CopyText(std::size_t bufferChars, char* buffer) const;

  MailboxListener& listener_;
  HWND window_ = nullptr;
  std::string text_;
};
