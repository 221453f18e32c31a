#include "user/keyboard_state.h"

#include <bitset>
#include <mutex>

#include "machine.h"
#include "winsim/control.h"

namespace winsim {
namespace {

struct KeyState {
  std::mutex lock;
  std::bitset<256> down;
  bool capsLock = false;
};

KeyState &State() {
  static auto *state = new KeyState;  // outlives every static destructor
  return *state;
}

void ResetKeyState() {
  KeyState &state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.down.reset();
  state.capsLock = false;
}

const bool registered = RegisterReset(&ResetKeyState);

}  // namespace

void KeyStateFollows(DWORD virtualKey, bool keyUp) {
  if (virtualKey > 0xFF) return;
  KeyState &state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // The toggle flips on the press, not on the repeats of a held key.
  if (virtualKey == VK_CAPITAL && !keyUp && !state.down[VK_CAPITAL]) state.capsLock = !state.capsLock;
  state.down[virtualKey] = !keyUp;
}

bool CapsLockOn() {
  KeyState &state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.capsLock;
}

}  // namespace winsim

extern "C" SHORT WINAPI GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 0xFF) return 0;
  winsim::KeyState &state = winsim::State();
  std::lock_guard<std::mutex> guard(state.lock);
  bool down = state.down[static_cast<size_t>(virtualKey)];
  // The generic Shift key is down while either Shift key is.
  if (virtualKey == VK_SHIFT) down = down || state.down[VK_LSHIFT] || state.down[VK_RSHIFT];
  const bool toggled = virtualKey == VK_CAPITAL && state.capsLock;
  // As Windows: the state byte (0x80 down, 0x01 toggled) sign-extended, so
  // a key that is down reads negative.
  return static_cast<SHORT>(static_cast<int8_t>((down ? 0x80 : 0x00) | (toggled ? 0x01 : 0x00)));
}

extern "C" int winsim_set_caps_lock(int on) {
  winsim::KeyState &state = winsim::State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.capsLock = on != 0;
  return 1;
}
