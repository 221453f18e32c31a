// TranslateMessage and DispatchMessageA.
#include "user/window_table.h"

extern "C" BOOL WINAPI TranslateMessage(const MSG *message) {
  if (message == nullptr) return FALSE;
  // Key messages count as translated whether or not a character results.
  // The simulated keyboard posts no key messages to queues (its keystrokes
  // go to the hooks and the focused application), so no WM_CHAR is made.
  switch (message->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return TRUE;
    default:
      return FALSE;
  }
}

extern "C" LRESULT WINAPI DispatchMessageA(const MSG *message) {
  if (message == nullptr) return 0;
  // A WM_TIMER with a timer procedure calls that procedure instead of the
  // window's.
  if (message->message == WM_TIMER && message->lParam != 0) {
    TIMERPROC procedure = reinterpret_cast<TIMERPROC>(message->lParam);
    procedure(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
    return 0;
  }
  if (message->hwnd == nullptr) return 0;  // a thread message goes to no window
  std::shared_ptr<winsim::Window> window = winsim::LookupWindow(message->hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (window->threadId != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  WNDPROC procedure = winsim::WindowProcedure(*window);
  window.reset();
  return procedure != nullptr ? procedure(message->hwnd, message->message, message->wParam, message->lParam) : 0;
}
