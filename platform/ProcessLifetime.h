#pragma once
// The process ends when its last top-level window has closed: the main window
// or, when it stays open after the main window, the debug window.
namespace ProcessLifetime {
void WindowOpened();
void WindowClosed();  // posts WM_QUIT when it was the last one
}
