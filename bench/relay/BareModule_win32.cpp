// BareModule.exe MAILBOX_HWND
//
// The least a module does to register with its host: one hidden window and
// one WM_SETTEXT of "<window handle>|Register" into the host's mailbox, sent
// as Taveno sends it. Then it waits for "AppClose" in its window's text. Built
// like Taveno.exe (static, GUI subsystem), it is the floor of the start-up
// time to "Register" and of the memory a module holds before its first login.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINT kSendTimeoutMs = 1000;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT && lParam && std::strncmp(reinterpret_cast<const char*>(lParam), "AppClose", 8) == 0) {
    DestroyWindow(window);
    return TRUE;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  const HWND mailbox = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtol(commandLine, nullptr, 10)));
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "TavenoBenchBareModule";
  RegisterClassExA(&windowClass);
  const HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                      nullptr, instance, nullptr);
  if (!window) return 1;
  const std::string text = std::to_string(static_cast<int>(reinterpret_cast<INT_PTR>(window))) + "|Register";
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutA(mailbox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL,
                           kSendTimeoutMs, &ignored))
    return 1;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}
