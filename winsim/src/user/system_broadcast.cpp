// The messages the system sends to every top-level window on its own (power
// events, device-tree changes, port and volume arrivals), for the device
// core's broadcasts (winsim/core/broadcasts.h). Each is a sent message: the
// call returns once every window's procedure has handled it, on the
// window's own thread, as SendMessageA does.
#include "user/window_table.h"
#include "winsim/core/platform.h"

namespace winsim::core {

// Every window without a parent, in creation order.
void SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam) {
  for (const std::shared_ptr<Window> &window : TopLevelWindows()) {
    // A window destroyed since the list was taken is passed over.
    if (LookupWindow(window->handle)) SendMessageA(window->handle, message, wParam, lParam);
  }
}

}  // namespace winsim::core
