// SendInput: keyboard input by virtual-key code, injected into the input
// stream. Each KEYBDINPUT becomes one key event that the low-level hooks see
// with LLKHF_INJECTED, LLKHF_UP for KEYEVENTF_KEYUP and LLKHF_EXTENDED for
// KEYEVENTF_EXTENDEDKEY, the input's wVk, wScan and dwExtraInfo as they are,
// and its time stamp (the tick count when it is 0). The call's events form
// one run that nothing intersperses; the call returns once they went through
// the hooks, or, from inside a hook procedure, once they are queued behind
// the run under way, which holds the event it handles (see input_stream.h).
//
// winsim models keyboard input by virtual key only. The whole call is refused
// before anything is inserted, with ERROR_NOT_SUPPORTED, when an input is a
// mouse or hardware input or uses KEYEVENTF_UNICODE or KEYEVENTF_SCANCODE,
// and with ERROR_INVALID_PARAMETER when its type is none of the three or its
// wVk lies outside 1 to 254.
#include <vector>

#include "faults.h"
#include "kernel/waits.h"
#include "user/input_stream.h"

namespace winsim {
namespace {

// 0 for an input winsim can insert, else the error the call fails with.
DWORD Refusal(const INPUT &input) {
  switch (input.type) {
    case INPUT_KEYBOARD:
      break;
    case INPUT_MOUSE:
    case INPUT_HARDWARE:
      return ERROR_NOT_SUPPORTED;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  if ((input.ki.dwFlags & (KEYEVENTF_UNICODE | KEYEVENTF_SCANCODE)) != 0) return ERROR_NOT_SUPPORTED;
  if (input.ki.wVk == 0 || input.ki.wVk > 0xFE) return ERROR_INVALID_PARAMETER;
  return 0;
}

KBDLLHOOKSTRUCT InjectedKeyEvent(const KEYBDINPUT &input) {
  KBDLLHOOKSTRUCT event{};
  event.vkCode = input.wVk;
  event.scanCode = input.wScan;
  event.flags = LLKHF_INJECTED;
  if ((input.dwFlags & KEYEVENTF_KEYUP) != 0) event.flags |= LLKHF_UP;
  if ((input.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0) event.flags |= LLKHF_EXTENDED;
  event.time = input.time != 0 ? input.time : GetTickCount();
  event.dwExtraInfo = input.dwExtraInfo;
  return event;
}

UINT Inject(UINT count, const INPUT *inputs, int size) {
  if (size != static_cast<int>(sizeof(INPUT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (count == 0) {  // nothing to insert is a bad call, as on Windows
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (inputs == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return 0;
  }
  std::vector<KBDLLHOOKSTRUCT> events;
  for (UINT i = 0; i < count; ++i) {
    const DWORD error = Refusal(inputs[i]);
    if (error != 0) {
      SetLastError(error);
      return 0;
    }
    events.push_back(InjectedKeyEvent(inputs[i].ki));
  }
  return InsertKeyEvents(events) ? count : 0;
}

}  // namespace
}  // namespace winsim

extern "C" UINT WINAPI SendInput(UINT count, LPINPUT inputs, int size) {
  winsim::LeaveIfTerminated();
  if (winsim::ShouldFail("SendInput")) {  // blocked, as input to a higher integrity level is
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  const UINT inserted = winsim::Inject(count, inputs, size);
  winsim::LeaveIfTerminated();
  return inserted;
}
