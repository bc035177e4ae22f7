#include "platform/ProcessLifetime.h"

#include <windows.h>

namespace {
int openWindows = 0;  // UI thread only
}

void ProcessLifetime::WindowOpened() { ++openWindows; }

void ProcessLifetime::WindowClosed() {
  if (--openWindows == 0) PostQuitMessage(0);
}
