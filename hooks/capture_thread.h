// The capture thread: a message loop that owns the low-level keyboard hook.
// A low-level hook is called on the thread that installed it, inside that
// thread's message retrieval, so it needs a thread of its own that does
// nothing but wait for messages.
#pragma once

#include "platform/win32.h"

namespace torva::hook {

// How often the thread looks at the clock (the end of a track or swipe, a
// give-back, the idle end) and retries a swipe that found no room.
constexpr UINT kTickMs = 10;

enum class ThreadStart {
  NotStarted,     // no thread: `self` is still the caller's to release
  FailedToStart,  // the thread could not install its hook and has ended
  Running,        // the thread runs with its hook installed
};

// Starts the thread and waits until it has installed its hook or given up.
// A thread that started owns `self`, a reference to this module, and gives
// it back with FreeLibraryAndExitThread when it ends, so that the module's
// code is never unloaded under it. Call it without the control's lock: the
// thread reports to the control before it answers.
ThreadStart StartCaptureThread(HMODULE self);

}  // namespace torva::hook
