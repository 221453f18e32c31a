/*
 * Registers a throwaway window for HID device notifications and undoes it at once, for the lasting
 * effects this has in the process. A function-local static runs it a single time, however often
 * the set-up is asked for.
 */
#include "control/system_set_up.h"

#include <cstring>

#include "platform/win32.h"

namespace torva::wine {
namespace {

constexpr GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// A window registered for HID interfaces and gone again, as the connector's
// monitor registers one.
bool RegisterOnce() {
  HWND window = CreateWindowExA(0, "STATIC", "torva-wine-set-up", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) return false;
  DEV_BROADCAST_DEVICEINTERFACE_A filter;
  std::memset(&filter, 0, sizeof filter);
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kHidInterfaceClass;
  // A refused registration is passed over, and the window is destroyed either way. The
  // registration goes first, as the window is its recipient.
  if (HDEVNOTIFY notification = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE)) {
    UnregisterDeviceNotification(notification);
  }
  DestroyWindow(window);
  return true;
}

}  // namespace

void SetUpSystemServicesOnce() {
  static const bool done = RegisterOnce();
  (void)done;
}

}  // namespace torva::wine
