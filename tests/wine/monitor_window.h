// Waiting under Wine: for a condition, and for the connector's monitor
// window to be ready, i.e. its procedure in place, from when on every
// broadcast reaches the monitor.
#pragma once

#include <chrono>
#include <string>

#include "platform/win32.h"

namespace torva::test {

template <class Condition>
bool Eventually(Condition condition, int milliseconds = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(5);
  }
  return true;
}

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
