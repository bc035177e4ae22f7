// One pass of the event loop, as the links use it after each send.
#include "platform/EventPump_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr UINT kWork = WM_APP + 7;

// A window whose every message runs another pass, as a handler that sends to
// the client does; it records the order and the depth at which each ran.
struct NestingWindow {
  NestingWindow() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = Proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "EventPumpTestWindow";
    RegisterClassA(&windowClass);
    window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             windowClass.hInstance, nullptr);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~NestingWindow() { DestroyWindow(window); }

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<NestingWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self && message == kWork) {
      self->order.push_back(static_cast<int>(wParam));
      self->deepest = std::max(self->deepest, ++self->depth);
      self->pump.RunOnePass();
      --self->depth;
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  HWND window = nullptr;
  EventPumpWin32 pump;
  std::vector<int> order;
  int depth = 0;
  int deepest = 0;
};

TEST(EventPump, NestsABoundedNumberOfPassesAndDispatchesEverythingInOrder) {
  NestingWindow nesting;
  for (int i = 0; i < 100; ++i) PostMessageA(nesting.window, kWork, i, 0);
  nesting.pump.RunOnePass();
  ASSERT_EQ(nesting.order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(nesting.order[i], i);
  EXPECT_LE(nesting.deepest, 8);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "a pass leaves nothing waiting";
}

TEST(EventPump, PutsAQuitBackForTheMainLoop) {
  EventPumpWin32 pump;
  PostQuitMessage(3);
  pump.RunOnePass();
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

}  // namespace
