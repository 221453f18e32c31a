// What winsim gives the typing of the control API (winsim/core/typist.cpp):
// each key event goes into the input stream as a keystroke of its own, the
// way the keyboard sends it, and Caps Lock is the machine's key state.
#include "kernel/waits.h"
#include "machine.h"
#include "user/input_stream.h"
#include "user/keyboard_state.h"
#include "winsim/core/platform.h"
#include "winsim/core/typing_clock.h"

namespace winsim {
namespace {

const bool registered = RegisterReset(&core::ResetTickGranularity);

}  // namespace
}  // namespace winsim

namespace winsim::core {

// The focused application takes the keys wherever it is.
void PrepareForTyping() {}

bool SendKeyEvent(BYTE virtualKey, bool keyUp, DWORD time) {
  return InsertKeyEvents({TypedKeyEvent(virtualKey, keyUp, time)});
}

bool SystemCapsLockOn() { return CapsLockOn(); }

// Sleeps as Sleep does, without leaving a terminated thread from under the
// typist's locals.
bool PauseTyping(DWORD milliseconds) {
  {
    WaitLock lock;
    WaitUntil(lock.Lock(), milliseconds, [] { return false; });
  }
  return !CurrentThreadTerminated();
}

}  // namespace winsim::core
