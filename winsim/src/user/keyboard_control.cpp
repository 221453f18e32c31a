// winsim_key_event: one key pressed or released on the keyboard, as a
// cashier does, through the input stream like every typed key.
#include "machine.h"
#include "user/input_stream.h"
#include "user/typing_clock.h"
#include "winsim/control.h"

namespace {

const bool registered = winsim::RegisterReset(&winsim::ResetTickGranularity);

}  // namespace

extern "C" int winsim_key_event(unsigned virtualKey, int keyUp) {
  if (virtualKey == 0 || virtualKey > 0xFE) return 0;
  winsim::InsertKeyEvents({winsim::TypedKeyEvent(virtualKey, keyUp != 0)});
  return 1;
}
