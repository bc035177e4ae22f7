#pragma once
// comctl32.dll, loaded when the first window that shows controls is made,
// and not imported: under Wine it costs some 20 ms and 3 MiB at every start,
// and module mode without the debug window shows no control at all.
#include <windows.h>
#include <commctrl.h>

// Loads comctl32 and runs InitCommonControls, once; later calls do nothing.
void InitCommonControlsOnce();

// The window subclass calls of comctl32, through the library loaded above.
// Without it, SetSubclass fails and the window keeps its own procedure.
bool SetSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR data);
void RemoveSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id);
LRESULT DefSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
