#include "user/system_broadcast.h"

#include "user/window_table.h"

namespace winsim {

void SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam) {
  for (const std::shared_ptr<Window> &window : TopLevelWindows()) {
    // A window destroyed since the list was taken is passed over.
    if (LookupWindow(window->handle)) SendMessageA(window->handle, message, wParam, lParam);
  }
}

}  // namespace winsim
