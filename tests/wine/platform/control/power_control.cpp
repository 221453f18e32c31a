// The power broadcasts (winsim/control.h) on Windows: WM_POWERBROADCAST to
// this process's top-level windows (control/window_broadcast.h). A resume is
// PBT_APMRESUMEAUTOMATIC, then PBT_APMRESUMESUSPEND, the order Windows sends
// them when it resumes for a user.
#include "control/last_error_kept.h"
#include "control/window_broadcast.h"
#include "winsim/control.h"

namespace {

// The one event whose lParam carries a record; it goes only to windows
// registered with RegisterPowerSettingNotification.
constexpr unsigned kPowerSettingChange = 0x8013;  // PBT_POWERSETTINGCHANGE

void BroadcastPowerEvent(WPARAM event) { torva::wine::SendToProcessWindows(WM_POWERBROADCAST, event, 0); }

}  // namespace

extern "C" int winsim_suspend(void) {
  const torva::wine::LastErrorKept kept;
  BroadcastPowerEvent(PBT_APMSUSPEND);
  return 1;
}

extern "C" int winsim_resume(void) {
  const torva::wine::LastErrorKept kept;
  BroadcastPowerEvent(PBT_APMRESUMEAUTOMATIC);
  BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
  return 1;
}

extern "C" int winsim_power_event(unsigned powerEvent) {
  const torva::wine::LastErrorKept kept;
  if (powerEvent == kPowerSettingChange) return 0;
  BroadcastPowerEvent(powerEvent);
  return 1;
}
