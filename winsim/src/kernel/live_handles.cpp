// The handle count of the control API's leak checks.
#include "handles.h"
#include "winsim/control.h"

extern "C" int winsim_live_handles(void) { return winsim::LiveHandleCount(); }
