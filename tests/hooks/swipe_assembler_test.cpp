// Key events to swipes, event by event, with the clock in the test's hand:
// what is taken as card data, and what the application receives (the events
// passed at once and those given back, in the order it gets them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/reader_strokes.h"
#include "swipe_assembler.h"
#include "us_keyboard.h"

namespace torva::hook {
namespace {

using test::ReaderStrokeFor;

class Lane : private SwipeSink {
 public:
  explicit Lane(DWORD start = 10000) : start_(start), now_(start) {}

  // Types `text` a character every `intervalMs`, as a reader (left shift
  // around capitals and symbols) would.
  void Type(const std::string &text, DWORD intervalMs, DWORD shiftKey = VK_LSHIFT) {
    for (char character : text) {
      const test::ReaderStroke stroke = ReaderStrokeFor(character);
      if (stroke.shift) Event(shiftKey, false);
      Event(stroke.virtualKey, false);
      Event(stroke.virtualKey, true);
      if (stroke.shift) Event(shiftKey, true);
      Wait(intervalMs);
    }
  }
  // Types `text` as a reader does, a character every `intervalMs` by the
  // events' time stamps, but delivered as a busy machine delivers them: each
  // event `lagMs` late and held back to the next multiple of `bunchMs` (the
  // clock looked at meanwhile), so that they come in bunches.
  void TypeDelivered(const std::string &text, DWORD intervalMs, DWORD bunchMs, DWORD lagMs) {
    DWORD stamp = now_;
    for (char character : text) {
      const test::ReaderStroke stroke = ReaderStrokeFor(character);
      const DWORD due = stamp + lagMs + (bunchMs - (stamp - start_) % bunchMs) % bunchMs;
      if (static_cast<int32_t>(due - now_) > 0) Wait(due - now_);
      if (stroke.shift) EventAt(VK_LSHIFT, false, stamp);
      EventAt(stroke.virtualKey, false, stamp);
      EventAt(stroke.virtualKey, true, stamp);
      if (stroke.shift) EventAt(VK_LSHIFT, true, stamp);
      stamp += intervalMs;
    }
  }
  // One key event; its scan code is its number in the order typed.
  void Event(DWORD virtualKey, bool keyUp) { EventAt(virtualKey, keyUp, now_); }
  void EventAt(DWORD virtualKey, bool keyUp, DWORD stamp) {
    KeyEvent event;
    event.virtualKey = virtualKey;
    event.scanCode = typed_++;
    event.keyUp = keyUp;
    event.time = stamp;
    if (!swipe.OnKeyEvent(event, armed, *this)) application_.push_back(event);
  }
  // Time passes; the clock is looked at every 10 ms, as the capture thread
  // does, and the events given back since the last look are replayed then.
  void Wait(DWORD milliseconds) {
    for (DWORD waited = 0; waited < milliseconds; waited += 10) {
      now_ += milliseconds - waited < 10 ? milliseconds - waited : 10;
      swipe.OnClock(now_, *this);
      application_.insert(application_.end(), givenBack_.begin(), givenBack_.end());
      givenBack_.clear();
      swipe.GiveBackDone();
    }
  }

  // Long enough for the clock to end whatever a pause ends, with its margin.
  void Settle() { Wait(2 * (SwipeAssembler::kInterTrackPauseMs + SwipeAssembler::kSilenceMarginMs)); }

  // Time passes with no look at the clock in between: only the next event
  // can notice the pause.
  void Jump(DWORD milliseconds) { now_ += milliseconds; }

  // What the application made of its events (US layout, both shifts).
  std::string ApplicationText() const {
    std::string text;
    bool shift[2] = {false, false};
    bool capsLock = capsLockAtStart;
    for (const KeyEvent &event : application_) {
      if (IsShiftKey(event.virtualKey)) {
        shift[IsRightShiftKey(event.virtualKey) ? 1 : 0] = !event.keyUp;
        continue;
      }
      if (event.keyUp) continue;
      if (event.virtualKey == VK_CAPITAL) capsLock = !capsLock;
      if (event.virtualKey == VK_RETURN) text.push_back('\n');
      if (event.virtualKey == VK_TAB) text.push_back('\t');
      const char character = UsCharacter(event.virtualKey, shift[0] || shift[1], capsLock);
      if (character != '\0') text.push_back(character);
    }
    return text;
  }
  const std::vector<std::string> &Swipes() const { return swipes_; }
  size_t ApplicationEvents() const { return application_.size(); }
  // The application's events of one key.
  size_t ApplicationEventsOf(DWORD virtualKey) const {
    size_t count = 0;
    for (const KeyEvent &event : application_) count += event.virtualKey == virtualKey ? 1 : 0;
    return count;
  }
  // Whether the application got its events in the order they were typed.
  bool InTypedOrder() const {
    for (size_t i = 1; i < application_.size(); ++i) {
      if (application_[i].scanCode <= application_[i - 1].scanCode) return false;
    }
    return true;
  }

  SwipeAssembler swipe;
  bool armed = true;
  bool capsLockAtStart = false;

 private:
  void SwipeFinished(const unsigned char *data, size_t length) override {
    swipes_.emplace_back(reinterpret_cast<const char *>(data), length);
  }
  void GiveBack(const KeyEvent &event) override { givenBack_.push_back(event); }

  DWORD start_;
  DWORD now_;
  DWORD typed_ = 0;
  std::vector<KeyEvent> application_;
  std::vector<KeyEvent> givenBack_;  // to be replayed at the next look at the clock
  std::vector<std::string> swipes_;
};

const std::string kTrack1 = "%B4111111111111111^DOE/JOHN^2512101?";
const std::string kTrack2 = ";4111111111111111=2512101?";

TEST(SwipeAssemblerTest, AReadersSwipeIsOneSwipeAndNothingReachesTheApplication) {
  struct Case {
    const char *what;
    std::string typed;
    std::string swipe;
  };
  const Case cases[] = {
      {"two tracks, one Enter", kTrack1 + kTrack2 + "\n", kTrack1 + kTrack2},
      {"Enter after each track", kTrack1 + "\n" + kTrack2 + "\n", kTrack1 + kTrack2},
      {"Tab after each track", kTrack1 + "\t" + kTrack2 + "\t", kTrack1 + kTrack2},
      {"no terminator: the pause ends it", kTrack2, kTrack2},
      {"a check character after the end sentinel", ";123?7\n", ";123?"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Lane lane;
    lane.Type(c.typed, 2);
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{c.swipe});
    EXPECT_EQ(lane.ApplicationText(), "");
  }
}

TEST(SwipeAssemblerTest, ACashiersTypingReachesTheApplicationWholeAndInOrder) {
  for (const std::string &typed :
       {std::string("10%\n"), std::string("qty;2\n"), std::string("qty;2 ok\n"), std::string("%;?\n")}) {
    for (DWORD intervalMs : {150u, 60u}) {
      SCOPED_TRACE(typed + " at " + std::to_string(intervalMs) + " ms");
      Lane lane;
      lane.Type(typed, intervalMs);
      lane.Settle();
      EXPECT_EQ(lane.ApplicationText(), typed);
      EXPECT_TRUE(lane.Swipes().empty());
    }
  }
}

TEST(SwipeAssemblerTest, GivenBackEventsReachTheApplicationInTheOrderTyped) {
  {
    SCOPED_TRACE("a key-up that the full event list of a track cannot hold");
    // ';' and the digits fill all but two places; the 'B' brings Shift and
    // its key down to the last two, so its key-up finds the list full.
    const std::string typed = ";" + std::string((SwipeAssembler::kHeldCapacity - 4) / 2, '1') + "B\n";
    Lane lane;
    lane.Type(typed, 0);
    lane.Settle();
    EXPECT_TRUE(lane.Swipes().empty());
    EXPECT_EQ(lane.ApplicationText(), typed);
    EXPECT_TRUE(lane.InTypedOrder());
  }
  {
    SCOPED_TRACE("a key typed while a swipe's given-back key-up waits");
    // The right Shift goes down before the swipe and up inside it: its
    // key-up is given back when Enter ends the track, and the left Shift
    // pressed before the replay, between tracks, must come after it.
    Lane lane;
    lane.Type("%", 0, VK_RSHIFT);
    lane.Type("?", 0);
    lane.Event(VK_RETURN, false);
    lane.Event(VK_LSHIFT, false);
    lane.Event(VK_LSHIFT, true);
    lane.Event(VK_RETURN, true);
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{"%?"});
    EXPECT_EQ(lane.ApplicationEvents(), 4u);  // both Shift keys, down and up
    EXPECT_TRUE(lane.InTypedOrder());
  }
}

TEST(SwipeAssemblerTest, AKeyAfterThePauseDoesNotJoinTheSwipe) {
  for (const DWORD pauseMs : {DWORD{SwipeAssembler::kReaderPauseMs + 1}, DWORD{105}}) {
    SCOPED_TRACE(pauseMs);
    Lane lane;
    lane.Type(kTrack2, 0);
    lane.Jump(pauseMs);
    lane.Type("x", 0);
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack2});
    EXPECT_EQ(lane.ApplicationText(), "x");
  }
}

TEST(SwipeAssemblerTest, TwoCardsAreTwoSwipes) {
  Lane lane;
  lane.Type(kTrack1 + "\n", 2);
  lane.Wait(300);
  lane.Type(kTrack2 + "\n", 2);
  lane.Settle();
  EXPECT_EQ(lane.Swipes(), (std::vector<std::string>{kTrack1, kTrack2}));
}

TEST(SwipeAssemblerTest, ASwipeUnderWayIsFollowedToItsEndWhenDisarmed) {
  Lane lane;
  lane.Type(kTrack1.substr(0, 10), 2);
  lane.armed = false;
  lane.Type(kTrack1.substr(10) + "\n" + kTrack2 + "\n", 2);
  lane.Settle();
  EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack1 + kTrack2});
  EXPECT_EQ(lane.ApplicationText(), "");
  // A new swipe does not start while disarmed.
  lane.Type(kTrack2 + "\n", 2);
  EXPECT_EQ(lane.ApplicationText(), kTrack2 + "\n");
}

TEST(SwipeAssemblerTest, TheEnterKeyUpStaysSwallowedWithinItsTimeLimit) {
  for (DWORD releaseAfterMs : {300u, 1500u}) {
    SCOPED_TRACE(releaseAfterMs);
    Lane lane;
    lane.Type(kTrack2, 2);
    lane.Event(VK_RETURN, false);
    lane.Wait(releaseAfterMs);
    lane.Event(VK_RETURN, true);
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack2});
    EXPECT_EQ(lane.ApplicationEvents(), releaseAfterMs < SwipeAssembler::kKeyUpHoldMs ? 0u : 1u);
  }
}

TEST(SwipeAssemblerTest, AKeyPressedAfterAKeptPressWithoutKeyUpGetsItsOwnKeyUp) {
  // The reader's Enter ends the swipe but its key-up never comes; the
  // cashier's Enter a moment later reaches the application down and up.
  Lane lane;
  lane.Type(kTrack2, 2);
  lane.Event(VK_RETURN, false);
  lane.Settle();
  lane.Event(VK_RETURN, false);
  lane.Event(VK_RETURN, true);
  EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack2});
  EXPECT_EQ(lane.ApplicationEvents(), 2u);
  EXPECT_EQ(lane.ApplicationText(), "\n");
}

TEST(SwipeAssemblerTest, DecodingFollowsBothShiftsCapsLockAndTheKeypad) {
  {
    SCOPED_TRACE("right Shift held by the cashier across the swipe");
    Lane lane;
    lane.Event(VK_RSHIFT, false);
    lane.Wait(500);
    lane.Type(kTrack1 + "\n", 2);
    lane.Settle();
    lane.Event(VK_RSHIFT, true);
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack1});
    EXPECT_EQ(lane.ApplicationText(), "");
  }
  {
    SCOPED_TRACE("a reader shifting with the right Shift key");
    Lane lane;
    lane.Type(kTrack1 + "\n", 2, VK_RSHIFT);
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack1});
  }
  {
    SCOPED_TRACE("Caps Lock on, a reader that corrects for it");
    Lane lane;
    lane.capsLockAtStart = true;
    lane.swipe.SetCapsLock(true);
    // Letters typed with their shift inverted come out in the intended case.
    std::string inverted;
    for (const char c : std::string("%BDOE?")) {
      const auto letter = static_cast<unsigned char>(c);
      inverted.push_back(std::isalpha(letter) ? static_cast<char>(std::tolower(letter)) : c);
    }
    lane.Type(inverted + "\n", 2);
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{"%BDOE?"});
  }
  {
    SCOPED_TRACE("digits from the numeric keypad");
    Lane lane;
    lane.Type(";", 2);
    for (DWORD key : {VK_NUMPAD4, VK_NUMPAD1, VK_NUMPAD0}) {
      lane.Event(key, false);
      lane.Event(key, true);
      lane.Wait(2);
    }
    lane.Type("?\n", 2);
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{";410?"});
  }
}

TEST(SwipeAssemblerTest, ReadersOfEveryFormatAndPaceGiveTheirCardWholeAndNothingElse) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, DWORD>> typed;  // text, then the pause after it
    DWORD intervalMs;
    std::string swipe;
  };
  const std::string swipe = kTrack1 + kTrack2;
  const Case cases[] = {
      {"keys exactly at the slowest pace with a tick step", {{swipe + "\n", 0}}, SwipeAssembler::kReaderPauseMs, swipe},
      {"a suffix after each track", {{kTrack1 + "##\n" + kTrack2 + "##\n", 0}}, 2, swipe},
      {"a suffix after the swipe", {{swipe + "##", 0}}, 2, swipe},
      {"a one-character suffix", {{kTrack2 + "#\n", 0}}, 2, kTrack2},
      {"CR LF after the swipe", {{swipe + "\r\n", 0}}, 2, swipe},
      {"CR LF after each track", {{kTrack1 + "\r\n" + kTrack2 + "\r\n", 0}}, 2, swipe},
      {"the longest pause between tracks",
       {{kTrack1 + "\n", SwipeAssembler::kInterTrackPauseMs - 2}, {kTrack2 + "\n", 0}},
       2,
       swipe},
      {"a pause of 60 ms between tracks, no Enter", {{kTrack1, 60}, {kTrack2, 0}}, 2, swipe},
      {"three tracks", {{kTrack1 + "\n" + kTrack2 + "\n;123?\n", 0}}, 2, swipe + ";123?"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Lane lane;
    for (const auto &[text, pauseMs] : c.typed) {
      lane.Type(text, c.intervalMs);
      lane.Wait(pauseMs);
    }
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{c.swipe});
    EXPECT_EQ(lane.ApplicationText(), "");
  }
}

TEST(SwipeAssemblerTest, PausesJustBeyondTheLimitsEndTheTrackOrTheSwipe) {
  {
    SCOPED_TRACE("keys one millisecond slower than the limit");
    Lane lane;
    lane.Type(kTrack2 + "\n", SwipeAssembler::kReaderPauseMs + 1);
    lane.Settle();
    EXPECT_TRUE(lane.Swipes().empty());
    EXPECT_EQ(lane.ApplicationText(), kTrack2 + "\n");
  }
  {
    SCOPED_TRACE("a second track one millisecond after the longest pause");
    Lane lane;
    lane.Type(kTrack1 + "\n", 2);
    lane.Wait(SwipeAssembler::kInterTrackPauseMs - 1);
    lane.Type(kTrack2 + "\n", 2);
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), (std::vector<std::string>{kTrack1, kTrack2}));
  }
}

TEST(SwipeAssemblerTest, KeysNoReaderTypesPassAtOnceWithoutEndingTheSwipe) {
  const DWORD keys[] = {VK_CONTROL, VK_LCONTROL, VK_MENU, VK_LWIN,   VK_LEFT,   VK_HOME,
                        VK_BACK,    VK_ESCAPE,   VK_F5,   VK_DELETE, VK_INSERT, VK_NUMLOCK};
  for (const DWORD key : keys) {
    SCOPED_TRACE(key);
    Lane lane;
    lane.Type(kTrack1.substr(0, 12), 2);
    lane.Event(key, false);
    const size_t passedAtOnce = lane.ApplicationEventsOf(key);
    lane.Event(key, true);
    lane.Type(kTrack1.substr(12) + "\n" + kTrack2 + "\n", 2);
    lane.Settle();
    EXPECT_EQ(passedAtOnce, 1u);
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack1 + kTrack2});
    EXPECT_EQ(lane.ApplicationEventsOf(key), 2u);
    EXPECT_EQ(lane.ApplicationText(), "");
  }
}

TEST(SwipeAssemblerTest, CapsLockAndKeyRepeatInsideASwipeLeaveTheCardWhole) {
  {
    SCOPED_TRACE("Caps Lock turned on in track 1, a reader that corrects for it");
    Lane lane;
    lane.Type(kTrack1.substr(0, 20), 2);
    lane.Event(VK_CAPITAL, false);
    lane.Event(VK_CAPITAL, true);
    std::string inverted;  // the letters typed with their shift inverted
    for (const char c : kTrack1.substr(20)) {
      const auto letter = static_cast<unsigned char>(c);
      inverted.push_back(std::isalpha(letter) ? static_cast<char>(std::tolower(letter)) : c);
    }
    lane.Type(inverted + "\n" + kTrack2 + "\n", 2);
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack1 + kTrack2});
    EXPECT_EQ(lane.ApplicationEventsOf(VK_CAPITAL), 2u);
    EXPECT_TRUE(lane.swipe.CapsLock());
  }
  {
    SCOPED_TRACE("the cashier holds a letter across the swipe");
    Lane lane;
    lane.Event('A', false);
    lane.Wait(500);
    for (size_t at = 0; at < kTrack1.size(); at += 10) {
      lane.Type(kTrack1.substr(at, 10), 2);
      lane.Event('A', false);  // the key repeat
    }
    lane.Type("\n" + kTrack2 + "\n", 2);
    lane.Event('A', true);
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack1 + kTrack2});
    // The press and its four repeats, and the release. (The reader's Shift
    // press before its '%' reached the application too, so some come out
    // in capitals.)
    EXPECT_EQ(lane.ApplicationEventsOf('A'), 6u);
    EXPECT_EQ(lane.ApplicationText().size(), 5u);
  }
}

TEST(SwipeAssemblerTest, ACashierHoldingTheLeftShiftKeyDoesNotSplitTheCard) {
  for (const DWORD heldMs : {100u, 1000u}) {
    SCOPED_TRACE(heldMs);
    Lane lane;
    lane.Event(VK_LSHIFT, false);
    lane.Wait(heldMs);
    lane.Type(kTrack1 + "\n" + kTrack2 + "\n", 2);
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack1 + kTrack2});
    EXPECT_EQ(lane.ApplicationText(), "");
  }
}

TEST(SwipeAssemblerTest, LateOrBunchedEventsAreJudgedByTheirTimeStamps) {
  struct Case {
    const char *what;
    DWORD bunchMs;
    DWORD lagMs;
  };
  const Case cases[] = {
      {"bunches every 45 ms", 45, 0}, {"bunches every 200 ms", 200, 0},        {"all 50 ms late", 1, 50},
      {"all 200 ms late", 1, 200},    {"bunches every 120 ms, late", 120, 60},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Lane lane;
    lane.TypeDelivered(kTrack1 + "\n" + kTrack2 + "\n", 8, c.bunchMs, c.lagMs);
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack1 + kTrack2});
    EXPECT_EQ(lane.ApplicationText(), "");
  }
  {
    SCOPED_TRACE("stamps on a 15.6 ms tick, a reader at 39 ms a key");
    Lane lane;
    const std::string typed = kTrack2 + "\n";
    DWORD stamp = 10000;
    for (const char character : typed) {
      const test::ReaderStroke stroke = ReaderStrokeFor(character);
      const DWORD ticked = stamp - (stamp * 10 % 156) / 10;  // the tick's step before the key
      lane.Wait(39);
      if (stroke.shift) lane.EventAt(VK_LSHIFT, false, ticked);
      lane.EventAt(stroke.virtualKey, false, ticked);
      lane.EventAt(stroke.virtualKey, true, ticked);
      if (stroke.shift) lane.EventAt(VK_LSHIFT, true, ticked);
      stamp += 39;
    }
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack2});
  }
}

TEST(SwipeAssemblerTest, SwipesRunTogetherNeverBecomeOneEntry) {
  Lane lane;
  for (int i = 0; i < 5; ++i) lane.Type(kTrack1 + "\n" + kTrack2 + "\n", 2);
  lane.Settle();
  EXPECT_EQ(lane.Swipes(), std::vector<std::string>(5, kTrack1 + kTrack2));
  EXPECT_EQ(lane.ApplicationText(), "");
}

TEST(SwipeAssemblerTest, ASwipeBeyondASlotKeepsItsFirstCharactersAndGivesNothingBack) {
  for (const size_t digits : {size_t{680}, size_t{700}}) {
    SCOPED_TRACE(digits);
    // Three tracks of the sentinel, the digits and the end sentinel.
    const std::string track = ";" + std::string(digits, '7') + "?";
    const std::string swipe = track + track + track;
    Lane lane;
    lane.Type(track + "\n" + track + "\n" + track + "\n", 0);
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{swipe.substr(0, SwipeAssembler::kCapacity)});
    EXPECT_EQ(lane.ApplicationText(), "");
  }
  {
    SCOPED_TRACE("exactly a slot");
    const std::string track = ";" + std::string(SwipeAssembler::kCapacity / 2 - 2, '7') + "?";
    Lane lane;
    lane.Type(track + "\n" + track + "\n", 0);
    lane.Settle();
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{track + track});
  }
}

}  // namespace
}  // namespace torva::hook
