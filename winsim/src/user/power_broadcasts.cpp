// winsim_suspend and winsim_resume: the power broadcasts Windows sends to
// every top-level window, returning once each window has handled it.
#include "user/window_table.h"
#include "winsim/control.h"

namespace winsim {
namespace {

void BroadcastPowerEvent(WPARAM event) {
  for (const std::shared_ptr<Window> &window : TopLevelWindows()) {
    if (LookupWindow(window->handle)) SendMessageA(window->handle, WM_POWERBROADCAST, event, 0);
  }
}

}  // namespace
}  // namespace winsim

extern "C" int winsim_suspend(void) {
  winsim::BroadcastPowerEvent(PBT_APMSUSPEND);
  return 1;
}

extern "C" int winsim_resume(void) {
  winsim::BroadcastPowerEvent(PBT_APMRESUMEAUTOMATIC);
  return 1;
}
