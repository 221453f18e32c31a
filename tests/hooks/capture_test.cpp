// The hook library's capture, driven as the connector drives it: loaded by
// file name, armed with a queue, fed by the simulated card reader. What the
// focused application received shows what was swallowed.
#include <gtest/gtest.h>

#include <string>

#include "hook_library.h"
#include "support/simulated_machine.h"
#include "winsim/control.h"

namespace torva::test {
namespace {

// A swipe as a card reader types it: track 1 and track 2, then Enter.
constexpr const char *kTracks = "%B4111111111111111^DOE/JOHN^2512101000000000?;4111111111111111=25121010000000000?";

// The capture thread of an earlier test ends on its own once it has been
// idle; tests that count threads and modules start after that.
bool CaptureThreadGone() {
  return Eventually([] { return winsim_live_threads() == 0; }, 10000);
}

// How long a finished swipe waits for the next arming, as documented.
constexpr DWORD kSwipeHoldMs = 5000;

class CaptureTest : public SimulatedMachine {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hook.Loaded());
    hook.entry.clearData();
  }
  void TearDown() override { hook.entry.uninstallHook(); }

  void Arm() { ASSERT_EQ(hook.entry.setupHook(queue.Address()), 1); }
  std::string Entry(DWORD milliseconds = 2000) {
    bool got = false;
    std::string entry = queue.Take(milliseconds, &got);
    EXPECT_TRUE(got) << "no entry was queued";
    return entry;
  }
  void ExpectNoEntry(DWORD milliseconds = 300) {
    bool got = false;
    const std::string entry = queue.Take(milliseconds, &got);
    EXPECT_FALSE(got) << "unexpected entry of " << entry.size() << " bytes";
  }

  LoadedHookLibrary hook;
  CaptureQueue queue;
};

TEST_F(CaptureTest, ArmedSwipeBecomesOneEntryAndIsSwallowed) {
  Arm();
  ASSERT_EQ(winsim_type_keys("ab"), 1);
  ASSERT_EQ(winsim_type_keys((std::string(kTracks) + "\n").c_str()), 1);
  Sleep(100);  // the cashier's next keys, at a human pace
  ASSERT_EQ(winsim_type_keys("cd\n"), 1);

  EXPECT_EQ(Entry(), kTracks);
  ExpectNoEntry();
  // Only what came before and after the swipe reached the application.
  EXPECT_EQ(FocusedText(), "abcd\n");
}

TEST_F(CaptureTest, EveryPrintableCharacterSurvivesTheRoundTrip) {
  std::string swipe = ";";
  for (char character = ' '; character <= '~'; ++character) {
    if (character != '?') swipe.push_back(character);  // a '?' ends the track
  }
  swipe.push_back('?');
  Arm();
  ASSERT_EQ(winsim_type_keys((swipe + "\r").c_str()), 1);
  EXPECT_EQ(Entry(), swipe);
  EXPECT_EQ(FocusedText(), "");
}

TEST_F(CaptureTest, SwipeWithoutEnterEndsAfterItsPause) {
  Arm();
  const DWORD typingEnded = GetTickCount();
  ASSERT_EQ(winsim_type_keys(";123=456?"), 1);
  EXPECT_EQ(Entry(), ";123=456?");
  EXPECT_GE(GetTickCount() - typingEnded, 40u);
  // Keys after the pause are not part of it.
  ASSERT_EQ(winsim_type_keys("x"), 1);
  ExpectNoEntry();
  EXPECT_EQ(FocusedText(), "x");
}

TEST_F(CaptureTest, TwoCardsGiveTwoEntriesInOrder) {
  Arm();
  ASSERT_EQ(winsim_type_keys("%FIRST?\n"), 1);
  Sleep(150);
  ASSERT_EQ(winsim_type_keys(";SECOND?\n"), 1);
  EXPECT_EQ(Entry(), "%FIRST?");
  EXPECT_EQ(Entry(), ";SECOND?");
}

TEST_F(CaptureTest, BetweenArmingsASwipeIsSwallowedAndWaitsForTheNextArming) {
  Arm();
  ASSERT_EQ(hook.entry.uninstallHook(), 1);
  ASSERT_EQ(winsim_type_keys("%B123?\n"), 1);
  ExpectNoEntry();
  EXPECT_EQ(FocusedText(), "");
  Arm();
  EXPECT_EQ(Entry(), "%B123?");
}

TEST_F(CaptureTest, FromTheSessionsBeginningASwipeIsSwallowedAndWaitsForTheFirstArming) {
  ASSERT_EQ(hook.entry.beginSession(), 1);
  ASSERT_EQ(winsim_type_keys("%B123?\n"), 1);
  ExpectNoEntry();
  EXPECT_EQ(FocusedText(), "");
  Arm();
  EXPECT_EQ(Entry(), "%B123?");
}

TEST_F(CaptureTest, OnceTheSessionEndedNothingIsCapturedSwallowedOrKept) {
  Arm();
  ASSERT_EQ(hook.entry.uninstallHook(), 1);
  ASSERT_EQ(winsim_type_keys("%B1?\n"), 1);  // waits for the next arming...
  ASSERT_EQ(winsim_type_keys("%B2"), 1);     // ...and so would this one, under way
  ASSERT_EQ(hook.entry.endSession(), 1);
  ASSERT_EQ(winsim_type_keys("34?\n"), 1);  // the rest of the card still swallowed
  Sleep(100);
  ASSERT_EQ(winsim_type_keys("%B5?\n"), 1);
  EXPECT_EQ(FocusedText(), "%B5?\n");
  Arm();  // the next session
  ExpectNoEntry(1000);
}

TEST_F(CaptureTest, NeverArmedNothingIsCapturedOrSwallowed) {
  ASSERT_EQ(winsim_type_keys(";1?\n"), 1);
  ExpectNoEntry();
  EXPECT_EQ(FocusedText(), ";1?\n");
}

TEST_F(CaptureTest, ASwipeUnderWayIsFollowedToItsEndAndWaitsForTheNextArming) {
  Arm();
  ASSERT_EQ(winsim_type_keys("%B12"), 1);
  ASSERT_EQ(hook.entry.clearData(), 1);  // keeps it
  ASSERT_EQ(hook.entry.uninstallHook(), 1);
  ASSERT_EQ(winsim_type_keys("34?\n"), 1);
  ExpectNoEntry(200);  // disarmed: it waits
  EXPECT_EQ(FocusedText(), "");
  Arm();
  EXPECT_EQ(Entry(), "%B1234?");
}

TEST_F(CaptureTest, ASwipeThatWaitedLongerThanItsHoldIsWiped) {
  Arm();
  ASSERT_EQ(hook.entry.uninstallHook(), 1);
  ASSERT_EQ(winsim_type_keys(";1?\n"), 1);
  Sleep(kSwipeHoldMs + 600);  // the hold itself is what runs out here
  Arm();
  ExpectNoEntry(500);
  EXPECT_EQ(FocusedText(), "");
}

TEST_F(CaptureTest, ArmingsAreCountedUntilTheLastEnds) {
  Arm();
  Arm();  // a second user, as KBAttachDevice beside a Read
  ASSERT_EQ(hook.entry.uninstallHook(), 1);
  ASSERT_EQ(winsim_type_keys(";77?\n"), 1);
  EXPECT_EQ(Entry(), ";77?");
  EXPECT_EQ(FocusedText(), "");
}

TEST_F(CaptureTest, AFullQueueKeepsTheSwipesUntilSlotsFree) {
  Arm();
  // Sixteen fill the queue; four more wait, and two beyond that make the
  // oldest waiting ones give way.
  constexpr int kQueued = 16;
  constexpr int kWaiting = 4;
  constexpr int kSwipes = kQueued + kWaiting + 2;
  for (int i = 0; i < kSwipes; ++i) {
    ASSERT_EQ(winsim_type_keys(("%" + std::to_string(100 + i) + "?\n").c_str()), 1);
  }
  Sleep(100);
  ASSERT_EQ(winsim_type_keys("x"), 1);  // a cashier's key, after a pause: the last swipe is over
  EXPECT_TRUE(Eventually([&] { return queue.Count() == kQueued; }, 2000));
  for (int i = 0; i < kQueued; ++i) EXPECT_EQ(Entry(), "%" + std::to_string(100 + i) + "?") << i;
  for (int i = kSwipes - kWaiting; i < kSwipes; ++i) EXPECT_EQ(Entry(), "%" + std::to_string(100 + i) + "?") << i;
  ExpectNoEntry();
  EXPECT_EQ(FocusedText(), "x");
}

TEST_F(CaptureTest, AQueueMutexHeldElsewhereNeverHoldsUpTheKeyboard) {
  Arm();
  auto *shared = static_cast<ThreadSafeDataQueue *>(queue.Address());
  ASSERT_EQ(WaitForSingleObject(shared->mutex, 0), WAIT_OBJECT_0);  // a consumer that keeps it
#ifdef _WIN32
  ASSERT_EQ(winsim_type_keys(";4242?\n"), 1);
  // The system's waits are not counted under Wine: the swipe is finished
  // about 0.37 s after its last key, and its append waits for the mutex then.
  Sleep(600);
#else
  const long waits = winsim_calls("WaitForSingleObject");
  ASSERT_EQ(winsim_type_keys(";4242?\n"), 1);
  // The capture thread's first try to append the finished swipe: a bounded
  // wait for the mutex, which it will try again.
  ASSERT_TRUE(Eventually([&] { return winsim_calls("WaitForSingleObject") > waits; }, 10000))
      << "the swipe never waited for the mutex";
#endif
  ASSERT_EQ(winsim_type_keys("ab"), 1);
  ASSERT_EQ(winsim_type_keys(";4343?\n"), 1);
  // Every key was answered in time: both swipes swallowed, the typing
  // between them passed.
  EXPECT_EQ(FocusedText(), "ab");
  ASSERT_TRUE(ReleaseMutex(shared->mutex));
  EXPECT_EQ(Entry(), ";4242?");
  EXPECT_EQ(Entry(), ";4343?");
}

TEST_F(CaptureTest, ACashiersSentinelIsGivenBackInOrder) {
  Arm();
  WinsimTyping cashier{};
  cashier.keyIntervalMs = 60;
  ASSERT_EQ(winsim_type_keys_with("qty;2 ok\n", &cashier), 1);
  ExpectNoEntry();
  EXPECT_TRUE(Eventually([] { return FocusedText() == "qty;2 ok\n"; }, 1000)) << FocusedText();
}

// The capture thread's life: it holds its own module reference, ends itself
// after an idle spell, and survives the connector freeing the library.
class CaptureThreadTest : public SimulatedMachine {};

TEST_F(CaptureThreadTest, EndsItselfWhenIdleAndReleasesItsModule) {
  ASSERT_TRUE(CaptureThreadGone());
  const int modulesBefore = winsim_loaded_modules();
  const int handlesBefore = winsim_live_handles();
  CaptureQueue queue;
  {
    LoadedHookLibrary hook;
    ASSERT_TRUE(hook.Loaded());
    ASSERT_EQ(hook.entry.setupHook(queue.Address()), 1);
    EXPECT_EQ(winsim_live_threads(), 1);
    EXPECT_EQ(winsim_loaded_modules(), modulesBefore + 2);  // ours and the thread's

    // A second arming reuses the running thread.
    ASSERT_EQ(hook.entry.uninstallHook(), 1);
    ASSERT_EQ(hook.entry.setupHook(queue.Address()), 1);
    EXPECT_EQ(winsim_live_threads(), 1);

    ASSERT_EQ(hook.entry.uninstallHook(), 1);
    Sleep(500);
    EXPECT_EQ(winsim_live_threads(), 1) << "the thread should outlive a short pause";
  }
  // The library was freed by its loader while the thread still ran: the
  // thread's reference keeps it loaded until the thread ends.
  EXPECT_EQ(winsim_loaded_modules(), modulesBefore + 1);
  ASSERT_TRUE(CaptureThreadGone());
  EXPECT_TRUE(Eventually([&] { return winsim_loaded_modules() == modulesBefore; }, 1000));
  EXPECT_EQ(winsim_live_handles(), handlesBefore + 2);  // the queue's semaphore and mutex
}

TEST_F(CaptureThreadTest, ArmingRightAfterTheThreadDecidedToEndStillCaptures) {
  ASSERT_TRUE(CaptureThreadGone());
  LoadedHookLibrary hook;
  ASSERT_TRUE(hook.Loaded());
  CaptureQueue queue;
  ASSERT_EQ(hook.entry.setupHook(queue.Address()), 1);
  ASSERT_EQ(hook.entry.uninstallHook(), 1);
  ASSERT_EQ(hook.entry.endSession(), 1);

  // The thread removes its hook only after it has decided to end; arm the
  // moment the hook's handle is gone, while the old thread may still run.
  // Under Wine a hook is no kernel handle: the count falls as the thread
  // ends and the C++ runtime lets go of its handle to it, unless one of the
  // runtime's locks met contention meanwhile and took an event for good. The
  // thread's end stands for the hook's then.
  const int handlesWithHook = winsim_live_handles();
  ASSERT_TRUE(Eventually([&] { return winsim_live_handles() < handlesWithHook || winsim_live_threads() == 0; }, 10000))
      << "the old thread kept its hook";
  ASSERT_EQ(hook.entry.setupHook(queue.Address()), 1);

  ASSERT_EQ(winsim_type_keys("%AGAIN?\n"), 1);
  bool got = false;
  EXPECT_EQ(queue.Take(2000, &got), "%AGAIN?");
  EXPECT_TRUE(got);
  EXPECT_EQ(FocusedText(), "");
  EXPECT_TRUE(Eventually([] { return winsim_live_threads() == 1; }, 1000)) << "the old thread is gone";
  hook.entry.uninstallHook();
}

TEST_F(CaptureThreadTest, ASetUpThatFailsLeavesNothingBehindAndTheNextOneWorks) {
  TORVA_SKIP_UNLESS_INJECTABLE("CreateThread");
  ASSERT_TRUE(CaptureThreadGone());
  LoadedHookLibrary hook;
  ASSERT_TRUE(hook.Loaded());
  CaptureQueue queue;
  const int modulesBefore = winsim_loaded_modules();
  const int handlesBefore = winsim_live_handles();
  for (const char *failing : {"CreateThread", "SetWindowsHookExA"}) {
    ASSERT_EQ(winsim_fail(failing, 1), 1);
    EXPECT_EQ(hook.entry.setupHook(queue.Address()), 0) << failing;
    EXPECT_TRUE(CaptureThreadGone()) << failing;
    EXPECT_TRUE(Eventually([&] { return winsim_loaded_modules() == modulesBefore; }, 1000)) << failing;
    EXPECT_EQ(winsim_live_handles(), handlesBefore) << failing;
  }
  ASSERT_EQ(hook.entry.setupHook(queue.Address()), 1);
  ASSERT_EQ(winsim_type_keys(";5?\n"), 1);
  bool got = false;
  EXPECT_EQ(queue.Take(2000, &got), ";5?");
  hook.entry.uninstallHook();
}

}  // namespace
}  // namespace torva::test
