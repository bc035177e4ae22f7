// The debug window in this process: its text read back from the box, its
// frame, its life after the user closed it and the bound of its log.
#include "ui/DebugWindow_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ui/DebugLogText.h"
#include "platform/ProcessLifetime.h"

namespace {

void PumpUntil(bool (*done)(HWND), HWND window) {
  const ULONGLONG deadline = GetTickCount64() + 5000;
  MSG msg;
  while (!done(window) && GetTickCount64() < deadline) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // for QuitPosted to see
        return;
      }
      DispatchMessageA(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

bool QuitPosted() {
  MSG msg;
  return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
}

void DrainQuit() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

std::string TextOf(HWND window) {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)), '\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size() + 1))));
  return text;
}

class DebugWindowTest : public testing::Test {
 protected:
  HWND Box() const { return GetWindow(debug.Handle(), GW_CHILD); }
  std::string BoxText() const { return TextOf(Box()); }

  // As the close box does; destroying the window ends it.
  void CloseByUser() {
    const HWND window = debug.Handle();
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    PumpUntil([](HWND w) { return !IsWindow(w); }, window);
    ASSERT_FALSE(IsWindow(window));
  }

  void TypeAtEnd(const char* keys) {
    SendMessageA(Box(), EM_SETSEL, GetWindowTextLengthA(Box()), GetWindowTextLengthA(Box()));
    for (const char* key = keys; *key; ++key)
      SendMessageA(Box(), WM_CHAR, static_cast<unsigned char>(*key), 1);
  }

  // Destroyed after the window: its closing posts WM_QUIT when it was the
  // last window, which must not reach the next test.
  struct QuitDrain {
    ~QuitDrain() { DrainQuit(); }
  } drain;
  DebugWindow debug;
};

// Under Wine without a window manager, destroying a shown window waits 2 s
// for the manager's answer: each test uses as few windows as it can.

TEST_F(DebugWindowTest, TheBoxHoldsTheLinesNewestFirstAndWhatTheUserTyped) {
  EXPECT_EQ(debug.Handle(), nullptr);
  debug.ShowDebugMessage("NW<A");
  ASSERT_NE(debug.Handle(), nullptr);
  EXPECT_TRUE(IsWindowVisible(debug.Handle()));
  EXPECT_EQ(BoxText(), "NW<A\r\n");

  debug.ShowDebugMessage("NW>B");
  EXPECT_EQ(BoxText(), "NW>B\r\nNW<A\r\n");

  debug.ShowDebugMessage("AC<one\r\ntwo\tthree\r\n");
  EXPECT_EQ(BoxText(), "AC<one\r\ntwo\tthree\r\n\r\nNW>B\r\nNW<A\r\n");

  TypeAtEnd("my\rnote");
  debug.ShowDebugMessage("AC>C");
  EXPECT_EQ(BoxText(), "AC>C\r\nAC<one\r\ntwo\tthree\r\n\r\nNW>B\r\nNW<A\r\nmy\r\nnote");
}

TEST_F(DebugWindowTest, ClosedByTheUserItEndsTheProcessAndComesBackWithOnlyTheNextLine) {
  ProcessLifetime::WindowOpened();  // the main window
  debug.ShowDebugMessage("NW<A");
  debug.ShowDebugMessage("AC<AppClose");
  ProcessLifetime::WindowClosed();  // the main window closes on AppClose
  EXPECT_FALSE(QuitPosted()) << "the open log keeps the process";

  ASSERT_NO_FATAL_FAILURE(CloseByUser());
  EXPECT_EQ(debug.Handle(), nullptr);
  EXPECT_TRUE(QuitPosted()) << "it was the last window";
  DrainQuit();

  debug.ShowDebugMessage("AC<C");
  ASSERT_NE(debug.Handle(), nullptr);
  EXPECT_TRUE(IsWindowVisible(debug.Handle()));
  EXPECT_EQ(BoxText(), "AC<C\r\n");
  EXPECT_TRUE(GetWindowLongA(debug.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) << "Load ran again";
}

TEST_F(DebugWindowTest, FloatsOnTopWithoutTakingTheFocusInItsFixedLayout) {
  // Without a caption, so that Wine does not wait 2 s when it goes.
  const HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_BORDER, 0, 0, 200, 100, nullptr,
                                     nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  ShowWindow(other, SW_SHOWNOACTIVATE);
  SetActiveWindow(other);
  ASSERT_EQ(GetActiveWindow(), other);
  debug.ShowDebugMessage("NW<A");
  debug.ShowDebugMessage("NW<B");
  EXPECT_EQ(GetActiveWindow(), other);

  const HWND window = debug.Handle();
  EXPECT_EQ(TextOf(window), "Taveno Server DEBUG");
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  const LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
  EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CHILD | WS_POPUP), 0);
  EXPECT_TRUE(exStyle & WS_EX_DLGMODALFRAME);
  // An owned window without WS_EX_APPWINDOW gets no task-bar button.
  EXPECT_EQ(exStyle & (WS_EX_APPWINDOW | WS_EX_TOOLWINDOW), 0);
  const HWND owner = GetWindow(window, GW_OWNER);
  ASSERT_NE(owner, nullptr);
  EXPECT_FALSE(IsWindowVisible(owner));
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 426);
  EXPECT_EQ(client.bottom, 385);

  const HWND box = Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(GetWindow(box, GW_HWNDNEXT), nullptr) << "the only control";
  RECT rect;
  GetWindowRect(box, &rect);
  MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right - rect.left, 425);
  EXPECT_EQ(rect.bottom - rect.top, 385);
  const LONG boxStyle = GetWindowLongA(box, GWL_STYLE);
  EXPECT_TRUE(boxStyle & ES_MULTILINE);
  EXPECT_TRUE(boxStyle & WS_TABSTOP);
  EXPECT_EQ(boxStyle & (WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL | ES_READONLY), 0) << "wraps, editable";
  EXPECT_GT(static_cast<std::size_t>(SendMessageA(box, EM_GETLIMITTEXT, 0, 0)), 1u << 30);
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageA(box, WM_GETFONT, 0, 0)), GetStockObject(DEFAULT_GUI_FONT));
  DestroyWindow(other);
}

// A log as a long run leaves it: full lines of 64 bytes up to the maximum.
std::string FullLog() {
  std::string log;
  for (int i = 0; log.size() + 64 <= kDebugLogMaxBytes; ++i) {
    std::string line = "NW>" + std::to_string(i) + "|";
    line.resize(62, '.');
    log += line + "\r\n";
  }
  return log;
}

TEST_F(DebugWindowTest, AFullLogLosesItsOldestLinesWhole) {
  debug.ShowDebugMessage("first");
  const std::string full = FullLog();
  SetWindowTextA(Box(), full.c_str());

  debug.ShowDebugMessage("AC<new");
  const std::string text = BoxText();
  EXPECT_LE(text.size(), kDebugLogMaxBytes);
  EXPECT_LT(text.size(), full.size()) << "the oldest lines went";
  EXPECT_EQ(text.compare(0, 8, "AC<new\r\n"), 0);
  EXPECT_EQ(full.compare(0, text.size() - 8, text, 8), 0) << "below it, the start of the old log";
  EXPECT_EQ(text.compare(text.size() - 2, 2, "\r\n"), 0) << "cut after a line end";
  EXPECT_EQ((text.size() - 8) % 64, 0u) << "whole lines only";

  // A long run: never past the maximum, newest on top.
  std::string newest;
  for (int i = 0; i < 400; ++i) {
    newest = "NW<" + std::string(60, 'a' + i % 26) + std::to_string(i);
    debug.ShowDebugMessage(newest);
    ASSERT_LE(static_cast<std::size_t>(GetWindowTextLengthA(Box())), kDebugLogMaxBytes) << i;
  }
  EXPECT_EQ(BoxText().compare(0, newest.size() + 2, newest + "\r\n"), 0);

  // A message longer than the maximum stays whole, alone; the next line
  // cuts it at one of its own line ends.
  std::string huge = "AC<";
  while (huge.size() <= kDebugLogMaxBytes) huge += "row " + std::to_string(huge.size()) + "\r\n";
  debug.ShowDebugMessage(huge);
  EXPECT_EQ(BoxText(), huge + "\r\n");
  debug.ShowDebugMessage("NW<B");
  const std::string after = BoxText();
  EXPECT_LE(after.size(), kDebugLogTrimmedBytes);
  EXPECT_EQ(after, "NW<B\r\n" + huge.substr(0, after.size() - 6));
  EXPECT_EQ(after.compare(after.size() - 2, 2, "\r\n"), 0);
}

}  // namespace
