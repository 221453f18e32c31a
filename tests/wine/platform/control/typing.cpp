// What the Windows test platform gives the typing of the control API
// (winsim/core/typist.cpp): each key event goes into the system's input
// stream with SendInput, one call per event, so that other input may come
// between a reader's keystrokes as between a real reader's. The system calls
// the low-level keyboard hooks (the hook library's among them) on their own
// threads, and SendInput returns once they have all answered, under Wine as
// on Windows, so the typing returns when every keystroke was delivered.
//
// Difference from winsim: the hooks see every event with LLKHF_INJECTED, as
// SendInput marks it; a reader's own keystrokes come without that flag.
#include "control/typing.h"

#include "control/focused_application.h"
#include "platform/win32.h"
#include "winsim/core/keyboard_layout.h"
#include "winsim/core/platform.h"
#include "winsim/core/typing_clock.h"

namespace {

bool SendKey(BYTE virtualKey, bool keyUp, DWORD time) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.wScan = winsim::core::ScanCodeForKey(virtualKey);
  input.ki.dwFlags = keyUp ? KEYEVENTF_KEYUP : 0;
  input.ki.time = time;
  return SendInput(1, &input, sizeof input) == 1;
}

bool CapsLockOn() { return (GetKeyState(VK_CAPITAL) & 1) != 0; }

}  // namespace

namespace winsim::core {

// Another program of the prefix may have taken the foreground meanwhile.
void PrepareForTyping() { torva::wine::FocusApplication(); }

bool SendKeyEvent(BYTE virtualKey, bool keyUp, DWORD time) { return SendKey(virtualKey, keyUp, time); }

bool SystemCapsLockOn() { return CapsLockOn(); }

bool PauseTyping(DWORD milliseconds) {
  Sleep(milliseconds);
  return true;
}

}  // namespace winsim::core

namespace torva::wine {

void TurnCapsLockOff() {
  if (CapsLockOn()) {
    const DWORD now = winsim::core::TypedKeyStamp(GetTickCount());
    SendKey(VK_CAPITAL, false, now);
    SendKey(VK_CAPITAL, true, now);
  }
}

}  // namespace torva::wine
