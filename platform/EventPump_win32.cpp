#include "platform/EventPump_win32.h"

#include <windows.h>

#include "link/Limits.h"

void EventPumpWin32::RunOnePass() {
  if (depth_ >= kMaxPumpNesting) return;
  ++depth_;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  --depth_;
}
