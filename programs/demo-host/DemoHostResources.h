#pragma once
// The demo player's resources (DemoHost.rc).
#define IDI_DEMO_PLAYER 1
