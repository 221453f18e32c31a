// Waiting under Wine for the connector's monitor window to be ready, i.e.
// its procedure in place, from when on every broadcast reaches the monitor
// (and, through support/eventually.h, for any other condition).
#pragma once

#include <string>

#include "platform/win32.h"
#include "support/eventually.h"

namespace torva::test {

inline BOOL CALLBACK FindReadyMonitor(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char title[32] = {};
  GetWindowTextA(window, title, sizeof title);
  if (process == GetCurrentProcessId() && std::string(title) == "Device_Monitor" &&
      GetWindowLongPtrA(window, GWLP_WNDPROC) != static_cast<LONG_PTR>(GetClassLongPtrA(window, GCLP_WNDPROC))) {
    *reinterpret_cast<bool *>(found) = true;
  }
  return TRUE;
}

inline bool MonitorWindowReady() {
  bool found = false;
  EnumWindows(&FindReadyMonitor, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace torva::test
