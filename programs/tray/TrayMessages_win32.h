#pragma once
// The messages of taveno-tray's hidden main window (class kTrayWindowClass),
// which owns the icon, the dialogs and the bridge's thread. The bridge's
// thread only posts the first two; everything else happens on the window's
// thread.
#include <windows.h>

inline constexpr wchar_t kTrayWindowClass[] = L"TavenoWebRemoteTray";

// wParam: the ModuleLinkState; lParam: the run's number << 1 | unreachable.
inline constexpr UINT kBridgeStateMessage = WM_APP + 1;
// The bridge's thread ended by itself (it could not start): wParam its exit
// code, lParam the run's number.
inline constexpr UINT kBridgeEndedMessage = WM_APP + 2;
// The notification icon's events (NOTIFYICON_VERSION_4).
inline constexpr UINT kIconMessage = WM_APP + 3;
// A second start of the program: show the window a person would look for.
inline constexpr UINT kShowMessage = WM_APP + 4;
// The elevated netsh ended: wParam its exit code.
inline constexpr UINT kFirewallDoneMessage = WM_APP + 5;
