// The time stamps of the simulated card reader's keys, as a low-level hook
// sees them: a reader clocks its keystrokes out itself, so a late delivery
// leaves no gap in the stamps longer than the reader's pace (or 30 ms, for a
// quicker reader): a slow reader's keys carry its schedule (its start plus
// the interval times the character's place, at the tick's granularity), and
// a quick reader's come back to the clock in steps of 30 ms. No stamp is a
// moment the clock has not reached. A single key event carries the tick
// count of its typing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "conformance/hook_thread.h"
#include "winsim/control.h"

namespace torva::conformance {
namespace {

struct SeenKey {
  DWORD virtualKey;
  bool keyUp;
  DWORD stamp;
  DWORD tickInHook;  // GetTickCount in the hook's call
};

struct Sightings {
  std::mutex lock;
  std::vector<SeenKey> keys;
  DWORD lateKey = 0;  // its key-down keeps the hook this long, as a loaded machine would
  DWORD lateMs = 0;

  std::vector<SeenKey> Keys() {
    std::lock_guard<std::mutex> guard(lock);
    return keys;
  }
};
Sightings sightings;

LRESULT CALLBACK Sight(int code, WPARAM message, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto *event = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
    const bool keyUp = (event->flags & LLKHF_UP) != 0;
    DWORD lateMs = 0;
    {
      std::lock_guard<std::mutex> guard(sightings.lock);
      sightings.keys.push_back(SeenKey{event->vkCode, keyUp, event->time, GetTickCount()});
      if (!keyUp && event->vkCode == sightings.lateKey) lateMs = sightings.lateMs;
    }
    if (lateMs > 0) Sleep(lateMs);
  }
  return CallNextHookEx(nullptr, code, message, lParam);
}

bool ShiftKey(DWORD virtualKey) { return virtualKey == VK_LSHIFT || virtualKey == VK_RSHIFT; }

// How far `later` is past `earlier` on the wrapping tick count.
int32_t Distance(DWORD earlier, DWORD later) { return static_cast<int32_t>(later - earlier); }

// Under Wine a tick count read on one thread can be a millisecond behind one
// read a moment earlier on another: the typist's and the hook's.
constexpr int32_t kThreadTickSkewMs = 1;

class TypedKeyStamps : public ::testing::Test {
 protected:
  TypedKeyStamps() {
    winsim_reset();
    std::lock_guard<std::mutex> guard(sightings.lock);
    sightings.keys.clear();
    sightings.lateKey = 0;
    sightings.lateMs = 0;
  }
  ~TypedKeyStamps() override { winsim_reset(); }
};

// A track's characters. Its 'D' reaches the hooks late, as a busy machine
// lets keys through, and every key after it later still.
const std::string kTrack = "%B41^DOE?";
const size_t kLatePlace = kTrack.find('D');

// Types kTrack through a hook that holds up the 'D' key-down for `lateMs`;
// returns what the hook saw, each key's stamp checked against the clock.
std::vector<SeenKey> TypeTrackWithALateKey(unsigned tickUs, unsigned intervalMs, DWORD lateMs) {
  {
    std::lock_guard<std::mutex> guard(sightings.lock);
    sightings.keys.clear();
    sightings.lateKey = 'D';
    sightings.lateMs = lateMs;
  }
  HookThread hook(&Sight, HookThread::Start::Pumping);
  EXPECT_TRUE(hook.Hooked());
  EXPECT_EQ(winsim_set_tick_granularity(tickUs), 1);
  WinsimTyping reader{};
  reader.keyIntervalMs = intervalMs;
  EXPECT_EQ(winsim_type_keys_with(kTrack.c_str(), &reader), 1);
  const std::vector<SeenKey> keys = sightings.Keys();
  for (const SeenKey &key : keys) {
    EXPECT_GE(Distance(key.stamp, key.tickInHook), -kThreadTickSkewMs)
        << "a stamp ahead of the clock, key " << key.virtualKey;
  }
  return keys;
}

// Where each character's key-down lies in `keys`.
std::vector<size_t> CharacterKeyDowns(const std::vector<SeenKey> &keys) {
  std::vector<size_t> places;
  for (size_t at = 0; at < keys.size(); ++at) {
    if (!ShiftKey(keys[at].virtualKey) && !keys[at].keyUp) places.push_back(at);
  }
  return places;
}

struct ScheduleCase {
  const char *what;
  unsigned tickUs;
  unsigned intervalMs;
  int32_t driftMs;  // the most a stamp may lie off its place on the schedule: less than a tick
};

TEST_F(TypedKeyStamps, AReadersKeysKeepItsScheduleHoweverLateTheyArrive) {
  // 100 ms late: far beyond the pause that ends a reader's track.
  constexpr DWORD kLateMs = 100;
  const ScheduleCase cases[] = {
      {"a 1 ms tick, 40 ms a key", 1000, 40, 0},
      {"a 15.6 ms tick, 30 ms a key", 15625, 30, 16},
  };
  for (const ScheduleCase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<SeenKey> keys = TypeTrackWithALateKey(c.tickUs, c.intervalMs, kLateMs);
    const std::vector<size_t> downs = CharacterKeyDowns(keys);
    ASSERT_EQ(downs.size(), kTrack.size());
    const DWORD first = keys[downs.front()].stamp;
    EXPECT_GE(Distance(first, keys.back().tickInHook), static_cast<int32_t>(kLateMs + c.intervalMs * kLatePlace))
        << "the late key held the typing up";
    // Each stamp is its moment on the schedule as the tick counted it.
    for (size_t place = 1; place < downs.size(); ++place) {
      SCOPED_TRACE(testing::Message() << "character " << place << " '" << kTrack[place] << "'");
      const int32_t drift = Distance(first, keys[downs[place]].stamp) - static_cast<int32_t>(place * c.intervalMs);
      EXPECT_LE(drift < 0 ? -drift : drift, c.driftMs);
    }
  }
}

TEST_F(TypedKeyStamps, AQuickReaderBehindItsScheduleCatchesUpOnTheClockIn30MsSteps) {
  const std::vector<SeenKey> keys = TypeTrackWithALateKey(1000, 2, 100);
  const std::vector<size_t> downs = CharacterKeyDowns(keys);
  ASSERT_EQ(downs.size(), kTrack.size());
  for (size_t place = 1; place < downs.size(); ++place) {
    SCOPED_TRACE(testing::Message() << "character " << place << " '" << kTrack[place] << "'");
    const int32_t step = Distance(keys[downs[place - 1]].stamp, keys[downs[place]].stamp);
    EXPECT_GE(step, 0);
    // The clock is still more than a step ahead of each key after the late one.
    if (place > kLatePlace) {
      EXPECT_EQ(step, 30);
    } else {
      EXPECT_LE(step, 30);
    }
  }
}

TEST_F(TypedKeyStamps, AKeyEventCarriesTheTickCountOfItsTyping) {
  HookThread hook(&Sight, HookThread::Start::Pumping);
  ASSERT_TRUE(hook.Hooked());
  const DWORD before = GetTickCount();
  ASSERT_EQ(winsim_key_event(VK_F5, 0), 1);
  ASSERT_EQ(winsim_key_event(VK_F5, 1), 1);
  const std::vector<SeenKey> keys = sightings.Keys();
  ASSERT_EQ(keys.size(), 2u);
  for (const SeenKey &key : keys) {
    EXPECT_GE(Distance(before, key.stamp), 0);
    EXPECT_GE(Distance(key.stamp, key.tickInHook), -kThreadTickSkewMs);
  }
}

}  // namespace
}  // namespace torva::conformance
