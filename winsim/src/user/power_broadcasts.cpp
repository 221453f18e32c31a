// The power broadcasts Windows sends to every top-level window: suspend, the
// resume that follows, and any single power event a test asks for.
//
// A resume is two broadcasts, in the documented order: PBT_APMRESUMEAUTOMATIC,
// sent on every resume, then PBT_APMRESUMESUSPEND, sent when a user is there
// to resume for (the simulated machine resumes because a cashier woke it).
#include "user/system_broadcast.h"
#include "winsim/control.h"

namespace winsim {
namespace {

// From winuser.h: the one event whose lParam carries a record; it goes only
// to windows registered with RegisterPowerSettingNotification.
constexpr unsigned kPowerSettingChange = 0x8013;  // PBT_POWERSETTINGCHANGE

void BroadcastPowerEvent(WPARAM event) { SendToTopLevelWindows(WM_POWERBROADCAST, event, 0); }

}  // namespace
}  // namespace winsim

extern "C" int winsim_suspend(void) {
  winsim::BroadcastPowerEvent(PBT_APMSUSPEND);
  return 1;
}

extern "C" int winsim_resume(void) {
  winsim::BroadcastPowerEvent(PBT_APMRESUMEAUTOMATIC);
  winsim::BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
  return 1;
}

extern "C" int winsim_power_event(unsigned powerEvent) {
  if (powerEvent == winsim::kPowerSettingChange) return 0;
  winsim::BroadcastPowerEvent(powerEvent);
  return 1;
}
