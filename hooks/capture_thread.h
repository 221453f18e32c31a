// The capture thread: a message loop that owns the low-level keyboard hook.
// A low-level hook is called on the thread that installed it, inside that
// thread's message retrieval, so it needs a thread of its own that does
// nothing but wait for messages.
#pragma once

#include "platform/win32.h"

namespace torva::hook {

// How often the thread looks at the clock (swipe end, idle end).
constexpr UINT kTickMs = 25;

// Starts the thread. It owns `self`, a reference to this module, and gives it
// back with FreeLibraryAndExitThread when it ends, so that its code is never
// unloaded under it. False (and `self` untouched) when no thread starts.
bool StartCaptureThread(HMODULE self);

}  // namespace torva::hook
