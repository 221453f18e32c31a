// Which windows hear the device core's broadcasts (winsim/core/broadcasts.h)
// on Windows: the top-level windows of this process, as sent messages.
//
// Differences from Windows, and why:
// - Only this process's windows hear them. Windows sends them to every
//   process; here test programs run side by side in one Wine prefix, and
//   one program's simulated keyboard is not another's.
// - The device-interface broadcasts (DBT_DEVICEARRIVAL and
//   DBT_DEVICEREMOVECOMPLETE with a DEV_BROADCAST_DEVICEINTERFACE_A) go to
//   every top-level window of the process, not only to the windows that
//   RegisterDeviceNotificationA registered for the HID class: Wine keeps
//   those registrations in its plug-and-play service, out of a test's
//   sight. A window that did not register (or whose registration failed)
//   hears them too.
// Like winsim, each call returns once every window handled the message on
// its own thread (SendMessageA, however long the window takes).
#include <vector>

#include "platform/win32.h"
#include "winsim/core/platform.h"

namespace {

BOOL CALLBACK CollectOwnWindow(HWND window, LPARAM collected) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId()) reinterpret_cast<std::vector<HWND> *>(collected)->push_back(window);
  return TRUE;
}

// In the system's enumeration order (topmost first).
std::vector<HWND> ProcessTopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(&CollectOwnWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

}  // namespace

namespace winsim::core {

void SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam) {
  // A window destroyed since the enumeration makes SendMessageA return at once.
  for (HWND window : ProcessTopLevelWindows()) SendMessageA(window, message, wParam, lParam);
}

void SendToInterfaceListeners(WPARAM event, const DEV_BROADCAST_DEVICEINTERFACE_A &broadcast) {
  SendToTopLevelWindows(WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&broadcast));
}

}  // namespace winsim::core
