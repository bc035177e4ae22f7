#pragma once
// The demo player's window: the current title, the play state, position and
// volume, the playlist, a log of the texts that crossed the mailbox and a
// status line about the module.
#include <windows.h>

#include <deque>
#include <functional>
#include <string>

#include "programs/demo-host/Player.h"

class PlayerWindow {
 public:
  struct Events {
    std::function<void()> tick;   // a few times a second
    std::function<void()> close;  // the user (or anyone) asked the window to close
    std::function<void()> startModule;  // Module > Start Taveno again
  };

  PlayerWindow(const Player& player, Events events) : player_(player), events_(std::move(events)) {}
  ~PlayerWindow();
  PlayerWindow(const PlayerWindow&) = delete;
  PlayerWindow& operator=(const PlayerWindow&) = delete;

  bool Create(HINSTANCE instance, int show);
  void Destroy();
  // The player's state and the log's new lines are shown together, a moment
  // later, however many came meanwhile.
  void Refresh();
  void AddLog(const std::wstring& line);
  void SetStatus(const std::wstring& text);
  // Start Taveno again can be chosen only while the module is not running.
  void SetModuleRunning(bool running);

 private:
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void DrawSoon();
  void Draw();
  void ShowState();
  void ShowNewLogLines();
  // The first column: the track's number, with a mark for the current one.
  void SetNumber(std::size_t track, std::wstring text);
  HWND Control(const wchar_t* className, const wchar_t* text, DWORD style, int x, int y, int width, int height,
               HFONT font);

  const Player& player_;
  Events events_;
  HWND window_ = nullptr;
  HMENU moduleMenu_ = nullptr;  // owned by the window's menu bar
  HWND title_ = nullptr;
  HWND info_ = nullptr;
  HWND position_ = nullptr;
  HWND playlist_ = nullptr;
  HWND log_ = nullptr;
  HWND status_ = nullptr;
  HFONT font_ = nullptr;
  HFONT titleFont_ = nullptr;
  std::size_t shownTrack_ = static_cast<std::size_t>(-1);
  int logWidth_ = 0;  // of the widest log line, for the horizontal scroll bar
  std::deque<std::wstring> newLogLines_;  // not yet in the box, at most its number of lines
  bool stateChanged_ = false;
  bool drawDue_ = false;
};
