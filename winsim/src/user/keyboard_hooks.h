// The low-level keyboard hook chain. SetWindowsHookExA(WH_KEYBOARD_LL, ...)
// puts a hook at the head of the chain, owned by the calling thread. Each key
// event goes to the newest hook first; its procedure runs on the owning
// thread while that thread waits in GetMessageA, PeekMessageA or
// SendMessageA, and the typing side waits for it, at most
// kLowLevelHookTimeoutMs (then the event goes on to the next hook, as when
// Windows' LowLevelHooksTimeout passes). CallNextHookEx, inside a hook
// procedure, hands the event to the next hook; a nonzero result swallows it.
#pragma once

#include "winsim/windows.h"

namespace winsim {

// Windows 10 caps LowLevelHooksTimeout at 1000 ms.
constexpr DWORD kLowLevelHookTimeoutMs = 1000;

// Runs the chain for one key event. True when a hook swallowed it (returned
// nonzero); false when it reaches the focused application.
bool DeliverKeyEvent(WPARAM message, const KBDLLHOOKSTRUCT &event);

// True while a hook procedure runs on the calling thread (also when it pumps
// messages or calls the next hook).
bool InsideHookProcedure();

// Removes every hook a thread owns; called when the thread ends.
void RemoveHooksOfThread(DWORD threadId);

}  // namespace winsim
