// Keyboard input as a hook on the test's own thread (which runs in place) and
// the focused application see it: SendInput's injected keys, Caps Lock and
// GetKeyState, keypad digits, the ways winsim_type_keys_with types, and
// single key events.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/simulated_machine.h"
#include "winsim/control.h"

namespace {

using torva::test::FocusedText;

struct Seen {
  WPARAM message;
  KBDLLHOOKSTRUCT event;
};

// The hook runs on the test's thread only, so its record needs no lock.
std::vector<Seen> seen;
std::function<bool(const KBDLLHOOKSTRUCT &)> swallow;  // events the hook swallows
std::function<void(const KBDLLHOOKSTRUCT &)> onKey;    // run for every event it sees

LRESULT CALLBACK RecordingHook(int code, WPARAM message, LPARAM lParam) {
  const auto *event = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
  seen.push_back(Seen{message, *event});
  if (onKey) onKey(*event);
  if (swallow && swallow(*event)) return 1;
  return CallNextHookEx(nullptr, code, message, lParam);
}

std::string KeyName(DWORD virtualKey) {
  if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9')) {
    return std::string(1, static_cast<char>(virtualKey));
  }
  if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) return "num" + std::to_string(virtualKey - VK_NUMPAD0);
  switch (virtualKey) {
    case VK_LSHIFT:
      return "lshift";
    case VK_RSHIFT:
      return "rshift";
    case VK_TAB:
      return "tab";
    case VK_OEM_2:
      return "/";
    default:
      return "vk" + std::to_string(virtualKey);
  }
}

// The keys the hook saw, in order: "lshift A A^ lshift^" (^ for a key-up).
std::string Strokes() {
  std::string strokes;
  for (const Seen &record : seen) {
    if (!strokes.empty()) strokes += ' ';
    strokes += KeyName(record.event.vkCode);
    if ((record.event.flags & LLKHF_UP) != 0) strokes += '^';
  }
  return strokes;
}

INPUT Key(WORD virtualKey, DWORD flags = 0, ULONG_PTR extraInfo = 0, WORD scanCode = 0) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.wScan = scanCode;
  input.ki.dwFlags = flags;
  input.ki.dwExtraInfo = extraInfo;
  return input;
}

bool Down(int virtualKey) { return (GetKeyState(virtualKey) & 0x8000) != 0; }
bool Toggled(int virtualKey) { return (GetKeyState(virtualKey) & 1) != 0; }

class KeyboardInputTest : public torva::test::SimulatedMachine {
 protected:
  KeyboardInputTest() {
    seen.clear();
    swallow = nullptr;
    onKey = nullptr;
    hook_ = SetWindowsHookExA(WH_KEYBOARD_LL, &RecordingHook, GetModuleHandleA(nullptr), 0);
  }
  ~KeyboardInputTest() override { UnhookWindowsHookEx(hook_); }

  void SetUp() override { ASSERT_NE(hook_, nullptr); }

 private:
  HHOOK hook_ = nullptr;
};

TEST_F(KeyboardInputTest, InjectedKeysReachTheHookMarkedAndTheApplicationAsTyped) {
  INPUT inputs[] = {
      Key(VK_LSHIFT, 0, 101, 0x2A),         Key('H', 0, 102, 0x23),
      Key('H', KEYEVENTF_KEYUP, 103, 0x23), Key(VK_LSHIFT, KEYEVENTF_KEYUP, 104),
      Key('I', KEYEVENTF_EXTENDEDKEY, 105), Key('I', KEYEVENTF_KEYUP | KEYEVENTF_EXTENDEDKEY, 106),
  };
  inputs[5].ki.time = 4242;
  const DWORD before = GetTickCount();
  ASSERT_EQ(SendInput(6, inputs, sizeof(INPUT)), 6u);
  const DWORD after = GetTickCount();

  ASSERT_EQ(seen.size(), std::size(inputs));
  for (size_t i = 0; i < std::size(inputs); ++i) {
    SCOPED_TRACE(i);
    const KEYBDINPUT &input = inputs[i].ki;
    const KBDLLHOOKSTRUCT &event = seen[i].event;
    const bool up = (input.dwFlags & KEYEVENTF_KEYUP) != 0;
    const bool extended = (input.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0;
    EXPECT_EQ(event.vkCode, input.wVk);
    EXPECT_EQ(event.scanCode, input.wScan);
    EXPECT_EQ(event.flags, LLKHF_INJECTED | (up ? LLKHF_UP : 0) | (extended ? LLKHF_EXTENDED : 0));
    EXPECT_EQ(event.dwExtraInfo, input.dwExtraInfo);
    EXPECT_EQ(seen[i].message, static_cast<WPARAM>(up ? WM_KEYUP : WM_KEYDOWN));
    if (input.time != 0) {
      EXPECT_EQ(event.time, input.time);
    } else {
      EXPECT_LE(event.time - before, after - before) << "stamped when inserted";
    }
  }
  EXPECT_EQ(FocusedText(), "Hi");

  // What the keyboard types is neither marked injected nor carries extra
  // information.
  seen.clear();
  ASSERT_EQ(winsim_type_keys("x"), 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].event.flags, 0u);
  EXPECT_EQ(seen[1].event.flags, LLKHF_UP);
  EXPECT_EQ(seen[0].event.dwExtraInfo, 0u);
  EXPECT_EQ(seen[1].event.dwExtraInfo, 0u);
}

TEST_F(KeyboardInputTest, AnInjectedKeyAHookSwallowsNeverReachesTheApplication) {
  constexpr ULONG_PTR kSwallowMe = 0x5EED;
  swallow = [](const KBDLLHOOKSTRUCT &event) { return event.dwExtraInfo == kSwallowMe; };
  INPUT inputs[] = {Key('A', 0, kSwallowMe), Key('A', KEYEVENTF_KEYUP, kSwallowMe), Key('B'),
                    Key('B', KEYEVENTF_KEYUP)};
  EXPECT_EQ(SendInput(4, inputs, sizeof(INPUT)), 4u);
  EXPECT_EQ(Strokes(), "A A^ B B^");
  EXPECT_EQ(FocusedText(), "b");
}

// What winsim does not model (the sizes and an empty call are refused as on
// Windows: tests/conformance).
TEST_F(KeyboardInputTest, SendInputRefusesACallItCannotInsertWhole) {
  INPUT mouse{};
  mouse.type = INPUT_MOUSE;
  INPUT hardware{};
  hardware.type = INPUT_HARDWARE;
  INPUT unknownType = Key('A');
  unknownType.type = 7;
  const struct {
    const char *what;
    INPUT middle;
    DWORD error;
  } cases[] = {
      {"a mouse input", mouse, ERROR_NOT_SUPPORTED},
      {"a hardware input", hardware, ERROR_NOT_SUPPORTED},
      {"a Unicode character", Key(0, KEYEVENTF_UNICODE, 0, 'x'), ERROR_NOT_SUPPORTED},
      {"a key by scan code", Key(0, KEYEVENTF_SCANCODE, 0, 0x1E), ERROR_NOT_SUPPORTED},
      {"virtual key 0", Key(0), ERROR_INVALID_PARAMETER},
      {"virtual key 255", Key(0xFF), ERROR_INVALID_PARAMETER},
      {"an unknown type", unknownType, ERROR_INVALID_PARAMETER},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.what);
    // Keys that could be inserted on either side of the one that cannot.
    INPUT inputs[] = {Key('Q'), test.middle, Key('Q', KEYEVENTF_KEYUP)};
    SetLastError(0);
    EXPECT_EQ(SendInput(3, inputs, sizeof(INPUT)), 0u);
    EXPECT_EQ(GetLastError(), test.error);
    EXPECT_EQ(Strokes(), "");
    EXPECT_EQ(FocusedText(), "");
  }
}

TEST_F(KeyboardInputTest, CapsLockInvertsTheCaseOfLettersOnly) {
  EXPECT_FALSE(Toggled(VK_CAPITAL));
  ASSERT_EQ(winsim_set_caps_lock(1), 1);
  EXPECT_TRUE(Toggled(VK_CAPITAL));
  EXPECT_FALSE(Down(VK_CAPITAL));
  ASSERT_EQ(winsim_type_keys("aB1!\n"), 1);
  EXPECT_EQ(FocusedText(), "Ab1!\n");
  // The reader typed the same keys as it would have with Caps Lock off.
  EXPECT_EQ(Strokes(), "A A^ lshift B B^ lshift^ 1 1^ lshift 1 1^ lshift^ vk13 vk13^");

  ASSERT_EQ(winsim_set_caps_lock(0), 1);
  EXPECT_FALSE(Toggled(VK_CAPITAL));
  ASSERT_EQ(winsim_type_keys("aB"), 1);
  EXPECT_EQ(FocusedText(), "Ab1!\naB");
}

TEST_F(KeyboardInputTest, TheCapsLockKeyTogglesOnItsPressUnlessAHookSwallowsIt) {
  ASSERT_EQ(winsim_key_event(VK_CAPITAL, 0), 1);
  EXPECT_TRUE(Down(VK_CAPITAL));
  EXPECT_TRUE(Toggled(VK_CAPITAL));
  ASSERT_EQ(winsim_key_event(VK_CAPITAL, 0), 1);  // the held key repeats
  EXPECT_TRUE(Toggled(VK_CAPITAL));
  ASSERT_EQ(winsim_key_event(VK_CAPITAL, 1), 1);
  EXPECT_FALSE(Down(VK_CAPITAL));
  EXPECT_TRUE(Toggled(VK_CAPITAL));
  ASSERT_EQ(winsim_type_keys("a"), 1);
  EXPECT_EQ(FocusedText(), "A");

  swallow = [](const KBDLLHOOKSTRUCT &event) { return event.vkCode == VK_CAPITAL; };
  ASSERT_EQ(winsim_key_event(VK_CAPITAL, 0), 1);
  EXPECT_FALSE(Down(VK_CAPITAL));
  ASSERT_EQ(winsim_key_event(VK_CAPITAL, 1), 1);
  EXPECT_TRUE(Toggled(VK_CAPITAL)) << "a swallowed press changes nothing";

  swallow = nullptr;
  ASSERT_EQ(winsim_key_event(VK_CAPITAL, 0), 1);
  ASSERT_EQ(winsim_key_event(VK_CAPITAL, 1), 1);
  EXPECT_FALSE(Toggled(VK_CAPITAL));

  ASSERT_EQ(winsim_key_event(VK_CAPITAL, 0), 1);
  ASSERT_TRUE(Toggled(VK_CAPITAL));
  winsim_reset();
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 0) << "reset releases the key and turns Caps Lock off";
}

TEST_F(KeyboardInputTest, KeypadDigitsTypeTheirDigitsWhateverTheShiftKeys) {
  WinsimTyping keypad{};
  keypad.keypadDigits = 1;
  ASSERT_EQ(winsim_type_keys_with("4?2", &keypad), 1);
  EXPECT_EQ(Strokes(), "num4 num4^ lshift / /^ lshift^ num2 num2^");
  EXPECT_EQ(seen.front().event.scanCode, 0x4Bu);

  // A cashier holding Shift over the keypad still gets a digit.
  ASSERT_EQ(winsim_key_event(VK_RSHIFT, 0), 1);
  ASSERT_EQ(winsim_key_event(VK_NUMPAD7, 0), 1);
  ASSERT_EQ(winsim_key_event(VK_NUMPAD7, 1), 1);
  ASSERT_EQ(winsim_key_event(VK_RSHIFT, 1), 1);
  EXPECT_EQ(FocusedText(), "4?27");
}

TEST_F(KeyboardInputTest, TypingWithRightShiftOrCapsLockCorrection) {
  enum class Caps { Off, On, OnFromTheTab };
  const struct {
    const char *what;
    int rightShift;
    int capsLockCorrection;
    Caps caps;
    const char *text;
    const char *strokes;
    const char *focused;
  } cases[] = {
      {"right shift", 1, 0, Caps::Off, "A1!", "rshift A A^ rshift^ 1 1^ rshift 1 1^ rshift^", "A1!"},
      {"corrected for caps lock", 0, 1, Caps::On, "Ab!", "A A^ lshift B B^ lshift^ lshift 1 1^ lshift^", "Ab!"},
      {"not corrected", 0, 0, Caps::On, "Ab", "lshift A A^ lshift^ B B^", "aB"},
      {"correction without caps lock", 0, 1, Caps::Off, "Ab", "lshift A A^ lshift^ B B^", "Ab"},
      {"both", 1, 1, Caps::On, "aZ", "rshift A A^ rshift^ Z Z^", "aZ"},
      // Caps Lock goes on while the reader types: it looks again at each letter.
      {"caps lock from the middle on", 0, 1, Caps::OnFromTheTab, "a\ta", "A A^ tab tab^ lshift A A^ lshift^", "a\ta"},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.what);
    winsim_reset();
    seen.clear();
    winsim_set_caps_lock(test.caps == Caps::On);
    onKey = nullptr;
    if (test.caps == Caps::OnFromTheTab) {
      onKey = [](const KBDLLHOOKSTRUCT &event) {
        if (event.vkCode == VK_TAB) winsim_set_caps_lock(1);
      };
    }
    WinsimTyping typing{};
    typing.rightShift = test.rightShift;
    typing.capsLockCorrection = test.capsLockCorrection;
    ASSERT_EQ(winsim_type_keys_with(test.text, &typing), 1);
    EXPECT_EQ(Strokes(), test.strokes);
    EXPECT_EQ(FocusedText(), test.focused);
  }
}

TEST_F(KeyboardInputTest, TypingPausesAfterEachCharacterAndItsShift) {
  WinsimTyping slow{};
  slow.keyIntervalMs = 25;
  const DWORD start = GetTickCount();
  ASSERT_EQ(winsim_type_keys_with("Ab", &slow), 1);
  const DWORD elapsed = GetTickCount() - start;
  ASSERT_EQ(Strokes(), "lshift A A^ lshift^ B B^");
  // Tick counts are whole milliseconds: a 25 ms pause may read as 24.
  EXPECT_GE(seen[4].event.time - seen[3].event.time, 24u) << "the pause comes after the shift's release";
  EXPECT_GE(elapsed, 49u) << "and after the last character too";

  // winsim_type_keys keeps a reader's pace of 2 ms a character.
  const DWORD typingStart = GetTickCount();
  ASSERT_EQ(winsim_type_keys("abcdefghij"), 1);
  EXPECT_GE(GetTickCount() - typingStart, 19u);
}

TEST_F(KeyboardInputTest, AKeyEventIsTypedInputAndItsShiftShiftsWhatFollows) {
  for (unsigned invalid : {0u, 0xFFu, 0x100u}) EXPECT_EQ(winsim_key_event(invalid, 0), 0) << invalid;
  EXPECT_EQ(Strokes(), "");

  ASSERT_EQ(winsim_key_event(VK_RSHIFT, 0), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, static_cast<WPARAM>(WM_KEYDOWN));
  EXPECT_EQ(seen[0].event.scanCode, 0x36u);
  EXPECT_EQ(seen[0].event.flags, 0u);
  EXPECT_EQ(seen[0].event.dwExtraInfo, 0u);
  EXPECT_TRUE(Down(VK_RSHIFT));
  EXPECT_TRUE(Down(VK_SHIFT));
  EXPECT_FALSE(Down(VK_LSHIFT));
  ASSERT_EQ(winsim_type_keys("a1"), 1);
  EXPECT_EQ(FocusedText(), "A!");

  ASSERT_EQ(winsim_key_event(VK_RSHIFT, 1), 1);
  EXPECT_EQ(seen.back().message, static_cast<WPARAM>(WM_KEYUP));
  EXPECT_EQ(seen.back().event.flags, LLKHF_UP);
  EXPECT_FALSE(Down(VK_SHIFT));
  ASSERT_EQ(winsim_type_keys("a"), 1);
  EXPECT_EQ(FocusedText(), "A!a");

  // A key a hook swallows neither types nor counts as down.
  swallow = [](const KBDLLHOOKSTRUCT &event) { return event.vkCode == 'Q'; };
  ASSERT_EQ(winsim_key_event('Q', 0), 1);
  EXPECT_FALSE(Down('Q'));
  EXPECT_EQ(FocusedText(), "A!a");
}

}  // namespace
