#include "control/window_broadcast.h"

#include <vector>

namespace torva::wine {
namespace {

BOOL CALLBACK CollectOwnWindow(HWND window, LPARAM collected) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId()) reinterpret_cast<std::vector<HWND> *>(collected)->push_back(window);
  return TRUE;
}

std::vector<HWND> ProcessTopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(&CollectOwnWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

}  // namespace

void SendToProcessWindows(UINT message, WPARAM wParam, LPARAM lParam) {
  // A window destroyed since the enumeration makes SendMessageA return at once.
  for (HWND window : ProcessTopLevelWindows()) SendMessageA(window, message, wParam, lParam);
}

}  // namespace torva::wine
