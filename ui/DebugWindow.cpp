#include "ui/DebugWindow.h"

// Placeholder until the window is built.
DebugWindow::~DebugWindow() = default;
void DebugWindow::ShowDebugMessage(std::string) {}
