#pragma once
// The demo player's resources (DemoHost.rc).
#define IDI_DEMO_PLAYER 1
// The menu item Module > Start Taveno again (a WM_COMMAND to the player's window).
#define IDM_START_MODULE 101
