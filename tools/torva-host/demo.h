// `demo`: one scripted session that shows every capability of the
// connector: Register, Open, Write and the answer's Read, a Read ended by
// Interrupt from another thread, a card swipe's Read (masked), the keyboard
// unplugged and plugged back in with both callbacks, Close.
#pragma once

#include "host_world.h"

namespace torva::host {

// 0 when every step went as expected, else 1.
int RunDemo(HostWorld &world);

}  // namespace torva::host
