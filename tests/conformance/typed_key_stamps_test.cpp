// The time stamps of the simulated card reader's keys, as a low-level hook
// sees them: a reader clocks its keystrokes out itself, so each character's
// events carry the reader's schedule (its start plus the interval times the
// character's place, at the tick's granularity) however late the machine
// delivers them, and never a moment the clock has not reached. A single key
// event carries the tick count of its typing.
#include <gtest/gtest.h>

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

struct ScheduleCase {
  const char *what;
  unsigned tickUs;
  unsigned intervalMs;
  int32_t driftMs;  // the most a stamp may lie off its place on the schedule: less than a tick
};

TEST_F(TypedKeyStamps, AReadersKeysKeepItsScheduleHoweverLateTheyArrive) {
  // A track's characters; its 'D' reaches the hooks 100 ms late, beyond the
  // pause that ends a reader's track, and every key after it later still.
  const std::string track = "%B41^DOE?";
  const size_t late = track.find('D');
  const ScheduleCase cases[] = {
      {"a 1 ms tick, 20 ms a key", 1000, 20, 0},
      {"a 15.6 ms tick, 30 ms a key", 15625, 30, 16},
  };
  for (const ScheduleCase &c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> guard(sightings.lock);
      sightings.keys.clear();
      sightings.lateKey = 'D';
      sightings.lateMs = 100;
    }
    HookThread hook(&Sight, HookThread::Start::Pumping);
    ASSERT_TRUE(hook.Hooked());
    ASSERT_EQ(winsim_set_tick_granularity(c.tickUs), 1);
    WinsimTyping reader{};
    reader.keyIntervalMs = c.intervalMs;
    ASSERT_EQ(winsim_type_keys_with(track.c_str(), &reader), 1);

    const std::vector<SeenKey> keys = sightings.Keys();
    std::vector<DWORD> characterStamps;  // each character's key-down
    for (const SeenKey &key : keys) {
      EXPECT_GE(Distance(key.stamp, key.tickInHook), 0) << "a stamp ahead of the clock, key " << key.virtualKey;
      if (!ShiftKey(key.virtualKey) && !key.keyUp) characterStamps.push_back(key.stamp);
    }
    ASSERT_EQ(characterStamps.size(), track.size());
    const DWORD lateKeySeen = keys.back().tickInHook;
    EXPECT_GE(Distance(characterStamps.front(), lateKeySeen), static_cast<int32_t>(100 + c.intervalMs * late))
        << "the late key held the typing up";
    // Each stamp is its moment on the schedule as the tick counted it.
    for (size_t place = 1; place < characterStamps.size(); ++place) {
      SCOPED_TRACE(testing::Message() << "character " << place << " '" << track[place] << "'");
      const int32_t drift =
          Distance(characterStamps.front(), characterStamps[place]) - static_cast<int32_t>(place * c.intervalMs);
      EXPECT_LE(drift < 0 ? -drift : drift, c.driftMs);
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
    EXPECT_GE(Distance(key.stamp, key.tickInHook), 0);
  }
}

}  // namespace
}  // namespace torva::conformance
