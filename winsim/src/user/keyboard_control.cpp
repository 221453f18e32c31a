// winsim_key_event: one key pressed or released on the keyboard, as a
// cashier does, through the input stream like every typed key.
#include "user/input_stream.h"
#include "winsim/control.h"

extern "C" int winsim_key_event(unsigned virtualKey, int keyUp) {
  if (virtualKey == 0 || virtualKey > 0xFE) return 0;
  winsim::InsertKeyEvents({winsim::TypedKeyEvent(virtualKey, keyUp != 0)});
  return 1;
}
