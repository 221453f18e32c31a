// The swipe assembler of the hook library over arbitrary key-event
// sequences, with the clock, the arming, Caps Lock and the owner's replays
// in the input's hands. Every event carries its sequence number in its scan
// code (the assembler copies events whole and never looks at it), so the
// checks can follow each one:
//   - an event is passed (false) or swallowed (true); a swallowed one is
//     given back at most once, later or during its own call, and an event
//     passed at once is never given back; a given-back event is the event
//     that came in, unchanged;
//   - what the application receives, the passed events at once and the
//     given-back ones when the owner replays them, is in the order typed,
//     apart from the keys no reader types and the repeats of a key held
//     down, which pass at once, ahead of a track held at the time;
//   - while disarmed and not busy, a key-down always passes;
//   - a key that no reader types (Ctrl, arrows, Escape, F5, Delete, Caps
//     Lock, ...) is never kept: it passes, or is given back when given-back
//     events still wait to be replayed before it;
//   - a swipe is 1 to 2048 characters of the US layout, begins with a start
//     sentinel and ends with the end sentinel;
//   - a kept key-up (swallowed and never given back) follows a kept
//     key-down of its key, the application never seeing a key stay down,
//     and comes less than kKeyUpHoldMs after it or inside a track;
//   - each character of a swipe is a kept key-down (swallowed and never
//     given back) other than Shift, Enter and Tab; kept key-downs beyond
//     them (a reader's suffix, a repeat inside a track) come at a reader's
//     pace, within kReaderPauseMs of the key-down before them, unless they
//     are start sentinels;
//   - once the input ends and a long pause has passed, with the owner's
//     replays done, nothing is busy and nothing swallowed is still pending.
// Wipe (the capture thread's end) forgets what is under way: events
// swallowed before it may be lost, and the count starts afresh.
//
// Input, read front to back (byte_reader.h): the start time (4 bytes),
// then operations, each an opcode byte (modulo 16) and its operands:
//   0-4   a key event: key (an index into kKeys, else the virtual-key code
//         itself), flags (bit 0 key-up, bit 1 extended, bits 2-7 the
//         milliseconds since the last event)
// Every event's time stamp runs the set delivery lag behind the clock (op
// 15), as on a busy machine that delivers events late and in bunches.
//   5-8   a character typed as a reader types it (kText index, then bit 0
//         right Shift and bits 1-7 the pause after it)
//   9     a character typed `count` times (kText index, count), 2 ms apart
//   10    the owner's look at the clock, the given milliseconds later
//   11    the owner replays what was given back
//   12    arming toggled
//   13    Caps Lock set from the system (bit 0)
//   14    a pause of the given milliseconds (2 bytes) that only the next
//         event notices
//   15    bit 0 set: Wipe; else bit 1 set: the delivery lag becomes 4 times
//         bits 2-7 ms; else the clock slips back (bits 2-4) ms
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "support/reader_strokes.h"
#include "swipe_assembler.h"
#include "us_keyboard.h"

namespace {

using torva::hook::KeyEvent;
using torva::hook::SwipeAssembler;

const DWORD kKeys[] = {'5',      VK_OEM_1,   VK_OEM_2, VK_LSHIFT,   VK_RSHIFT, VK_RETURN, VK_TAB,
                       '4',      '1',        'B',      VK_OEM_PLUS, '6',       VK_SPACE,  VK_CAPITAL,
                       VK_SHIFT, VK_NUMPAD4, VK_BACK,  '0',         '9',       'Z',       VK_CONTROL,
                       VK_LEFT,  VK_ESCAPE,  VK_F5,    VK_DELETE,   '3',       VK_MENU,   VK_LCONTROL};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];
const char kText[] = "%;?^=/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ \n\tx";
constexpr size_t kTextCount = sizeof kText - 1;

[[noreturn]] void Fail(const char *what, uint32_t id = 0) {
  std::fprintf(stderr, "swipe assembler: %s (event %u)\n", what, id);
  std::abort();
}

// The characters some key types, with or without Shift and Caps Lock.
struct UsLayoutCharacters {
  UsLayoutCharacters() {
    for (DWORD key = 0; key < 256; ++key) {
      for (bool shift : {false, true}) {
        for (bool caps : {false, true}) {
          typed[static_cast<unsigned char>(torva::hook::UsCharacter(key, shift, caps))] = true;
        }
      }
    }
    typed[0] = false;  // no key
  }
  bool typed[256] = {};
};

bool IsUsLayoutCharacter(unsigned char c) {
  static const UsLayoutCharacters characters;
  return characters.typed[c];
}

class Owner final : private torva::hook::SwipeSink {
 public:
  explicit Owner(DWORD start) : now_(start) { std::fill(std::begin(lastKeyDownOf_), std::end(lastKeyDownOf_), kNone); }

  void Event(DWORD virtualKey, bool keyUp, bool extended, DWORD delay) {
    now_ += delay;
    KeyEvent event;
    event.virtualKey = virtualKey;
    event.keyUp = keyUp;
    event.extended = extended;
    event.time = now_ - lag_;
    event.scanCode = static_cast<DWORD>(events_.size());
    const DWORD key = virtualKey & 0xFF;
    const bool outOfBand = !torva::hook::IsReaderKey(key) || (!keyUp && down_[key]);
    down_[key] = !keyUp;
    events_.push_back({event, State::InFlight, lastKeyDown_, lastReaderKeyDown_, lastKeyDownOf_[key], outOfBand});
    if (!keyUp) lastKeyDown_ = lastKeyDownOf_[key] = event.scanCode;
    if (!keyUp && !outOfBand && !torva::hook::IsShiftKey(key)) lastReaderKeyDown_ = event.scanCode;
    const bool mustPass = !keyUp && !armed_ && !assembler_.Busy();

    const bool swallowed = assembler_.OnKeyEvent(event, armed_, *this);

    if (mustPass && swallowed) Fail("a key-down while disarmed and idle was swallowed", event.scanCode);
    Tracked &tracked = events_.back();
    if (!swallowed) {
      if (tracked.state == State::GivenBack) Fail("passed and given back", event.scanCode);
      tracked.state = State::Passed;
      Deliver(event.scanCode);
    } else if (tracked.state == State::InFlight) {
      tracked.state = State::Swallowed;
    }
  }

  void Type(char c, bool rightShift, DWORD pauseAfter) {
    const torva::test::ReaderStroke stroke = torva::test::ReaderStrokeFor(c);
    const DWORD shiftKey = rightShift ? VK_RSHIFT : VK_LSHIFT;
    if (stroke.shift) Event(shiftKey, false, false, 0);
    Event(stroke.virtualKey, false, false, 0);
    Event(stroke.virtualKey, true, false, 0);
    if (stroke.shift) Event(shiftKey, true, false, 0);
    now_ += pauseAfter;
  }

  void Clock(DWORD delay) {
    now_ += delay;
    assembler_.OnClock(now_, *this);
  }
  void Pause(DWORD milliseconds) { now_ += milliseconds; }
  void SlipBack(DWORD milliseconds) { now_ -= milliseconds; }
  void Lag(DWORD milliseconds) { lag_ = milliseconds; }
  void ToggleArmed() { armed_ = !armed_; }
  void SetCapsLock(bool on) { assembler_.SetCapsLock(on); }

  // The owner's replay of everything given back, then its report.
  void Replay() {
    for (uint32_t id : replay_) {
      events_[id].state = State::Delivered;
      Deliver(id);
    }
    replay_.clear();
    assembler_.GiveBackDone();
  }

  // The capture thread ends: everything under way is forgotten, and so is
  // the owner's replay list.
  void Wipe() {
    assembler_.Wipe();
    for (Tracked &tracked : events_) {
      if (tracked.state == State::Swallowed || tracked.state == State::GivenBack) tracked.state = State::Lost;
    }
    replay_.clear();
    countFrom_ = events_.size();
    swipeCharacters_ = 0;
    swipeAtCapacity_ = false;
  }

  // A long pause with the owner's replays done; then nothing may be left.
  void Settle() {
    for (int round = 0; round < 3; ++round) {
      Clock(5000);
      Replay();
    }
    if (assembler_.Busy()) Fail("still busy after a long pause");
    size_t keptCharacters = 0;
    for (size_t id = 0; id < events_.size(); ++id) {
      const Tracked &tracked = events_[id];
      if (tracked.state == State::GivenBack || tracked.state == State::InFlight) Fail("left pending", id);
      const DWORD key = tracked.event.virtualKey & 0xFF;
      if (tracked.state == State::Swallowed && !torva::hook::IsReaderKey(key)) Fail("kept a key no reader types", id);
      const bool character =
          !tracked.event.keyUp && !torva::hook::IsShiftKey(key) && !torva::hook::IsTrackTerminator(key);
      if (id >= countFrom_ && tracked.state == State::Swallowed && character) {
        ++keptCharacters;
        if (!AtReadersPace(tracked) && key != '5' && key != VK_OEM_1) Fail("kept a key typed at a human pace", id);
      }
      if (tracked.state == State::Swallowed && tracked.event.keyUp) {
        if (!KeyDownKept(tracked)) Fail("kept a key-up whose key-down the application got", id);
        if (!KeyUpKeptInTime(tracked)) Fail("kept a key-up too long after its key-down", id);
      }
    }
    if (keptCharacters < swipeCharacters_ && !swipeAtCapacity_) {
      std::fprintf(stderr, "kept key-downs %zu, swipe characters %zu\n", keptCharacters, swipeCharacters_);
      Fail("kept keys and swipe characters differ");
    }
  }

 private:
  enum class State { InFlight, Passed, Swallowed, GivenBack, Delivered, Lost };
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Tracked {
    KeyEvent event;
    State state;
    uint32_t lastKeyDown;        // the last key-down before this event, any key
    uint32_t lastReaderKeyDown;  // the last key-down before this event of a key the reader types, not Shift
    uint32_t lastKeyDownOfKey;   // the last key-down of this event's key before it
    bool outOfBand;              // a key no reader types, or a repeat: may pass ahead
  };

  void SwipeFinished(const unsigned char *data, size_t length) override {
    if (length == 0 || length > SwipeAssembler::kCapacity) Fail("swipe length out of range");
    if (data[0] != '%' && data[0] != ';') Fail("swipe without a start sentinel");
    if (data[length - 1] != '?' && length < SwipeAssembler::kCapacity) Fail("swipe without an end sentinel");
    for (size_t i = 0; i < length; ++i) {
      if (!IsUsLayoutCharacter(data[i])) Fail("swipe with a character no key types");
    }
    swipeCharacters_ += length;
    if (length == SwipeAssembler::kCapacity) swipeAtCapacity_ = true;
  }

  void GiveBack(const KeyEvent &event) override {
    const uint32_t id = event.scanCode;
    if (id >= events_.size()) Fail("gave back an event that never came", id);
    Tracked &tracked = events_[id];
    if (tracked.state != State::Swallowed && tracked.state != State::InFlight) {
      Fail(tracked.state == State::Passed ? "gave back a passed event" : "gave back an event twice", id);
    }
    const KeyEvent &came = tracked.event;
    if (came.virtualKey != event.virtualKey || came.keyUp != event.keyUp || came.extended != event.extended ||
        came.time != event.time) {
      Fail("gave back a changed event", id);
    }
    tracked.state = State::GivenBack;
    replay_.push_back(id);
  }

  // Whether the last key-down of the key before key-up `up` was kept (or
  // lost to a Wipe): only then may the key-up be kept, else the application
  // sees the key held down for good.
  bool KeyDownKept(const Tracked &up) const {
    if (up.lastKeyDownOfKey == kNone) return false;
    const State down = events_[up.lastKeyDownOfKey].state;
    return down == State::Swallowed || down == State::Lost;
  }

  // Whether a key-down came within kReaderPauseMs of the key-down before it,
  // or of the reader's last character key before it: keys no reader types,
  // repeats and Shift presses leave the reader's pace running from that key,
  // whatever their time stamps.
  bool AtReadersPace(const Tracked &down) const {
    auto within = [this, &down](uint32_t earlier) {
      return earlier != kNone && static_cast<int32_t>(down.event.time - events_[earlier].event.time) <=
                                     static_cast<int32_t>(SwipeAssembler::kReaderPauseMs);
    };
    return within(down.lastKeyDown) || within(down.lastReaderKeyDown);
  }

  // A kept key-up comes less than kKeyUpHoldMs after its key-down, or
  // inside a track (within kReaderPauseMs of a kept key-down), where it
  // goes with the track's other events.
  bool KeyUpKeptInTime(const Tracked &up) const {
    auto elapsed = [this, &up](uint32_t earlier) {
      return static_cast<int32_t>(up.event.time - events_[earlier].event.time);
    };
    auto insideTrack = [this, &elapsed](uint32_t keyDown) {
      return keyDown != kNone && events_[keyDown].state == State::Swallowed &&
             elapsed(keyDown) <= static_cast<int32_t>(SwipeAssembler::kReaderPauseMs);
    };
    // A key no reader types or a repeat in between passes and leaves the track open.
    if (insideTrack(up.lastKeyDown) || insideTrack(up.lastReaderKeyDown)) return true;
    return up.lastKeyDownOfKey != kNone &&
           (events_[up.lastKeyDownOfKey].state == State::Lost ||
            elapsed(up.lastKeyDownOfKey) < static_cast<int32_t>(SwipeAssembler::kKeyUpHoldMs));
  }

  void Deliver(uint32_t id) {
    if (events_[id].outOfBand) return;
    if (delivered_ && id <= lastDelivered_) {
      std::fprintf(stderr, "event %u reached the application after event %u\n", id, lastDelivered_);
      Fail("the application's events out of order", id);
    }
    delivered_ = true;
    lastDelivered_ = id;
  }

  SwipeAssembler assembler_;
  DWORD now_;
  DWORD lag_ = 0;
  bool armed_ = true;
  std::vector<Tracked> events_;
  uint32_t lastKeyDown_ = kNone;
  uint32_t lastReaderKeyDown_ = kNone;
  uint32_t lastKeyDownOf_[256];
  bool down_[256] = {};
  std::vector<uint32_t> replay_;
  bool delivered_ = false;
  uint32_t lastDelivered_ = 0;
  size_t countFrom_ = 0;
  size_t swipeCharacters_ = 0;
  bool swipeAtCapacity_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  torva::fuzz::ByteReader input(data, size);
  const auto owner = std::make_unique<Owner>(input.U32());
  while (!input.Empty()) {
    const uint8_t opcode = input.Byte() % 16;
    switch (opcode) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4: {
        const uint8_t key = input.Byte();
        const uint8_t flags = input.Byte();
        owner->Event(key < kKeyCount ? kKeys[key] : key, flags & 1, (flags & 2) != 0, flags >> 2);
        break;
      }
      case 5:
      case 6:
      case 7:
      case 8: {
        const char c = kText[input.Byte() % kTextCount];
        const uint8_t how = input.Byte();
        owner->Type(c, how & 1, how >> 1);
        break;
      }
      case 9: {
        const char c = kText[input.Byte() % kTextCount];
        for (unsigned count = input.Byte(); count > 0; --count) owner->Type(c, false, 2);
        break;
      }
      case 10:
        owner->Clock(input.Byte());
        break;
      case 11:
        owner->Replay();
        break;
      case 12:
        owner->ToggleArmed();
        break;
      case 13:
        owner->SetCapsLock(input.Byte() & 1);
        break;
      case 14:
        owner->Pause(input.U16());
        break;
      default: {
        const uint8_t how = input.Byte();
        if (how & 1) {
          owner->Wipe();
        } else if (how & 2) {
          owner->Lag(static_cast<DWORD>(how >> 2) * 4);
        } else {
          owner->SlipBack((how >> 2) & 7);
        }
        break;
      }
    }
  }
  owner->Settle();
  return 0;
}
