#pragma once
// Looks at this PC as the module would meet it: its settings files through
// the module's own reading code, the player's window, Taveno's process, the
// port and the network addresses. Changes nothing.
#include "programs/check/Report.h"

Observations Observe();
