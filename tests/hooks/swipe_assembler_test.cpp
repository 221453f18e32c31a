// Key events to swipes, event by event, with the clock in the test's hand:
// what is taken as card data, and what the application receives (the events
// passed at once and those given back, in the order it gets them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "swipe_assembler.h"
#include "us_keyboard.h"

namespace torva::hook {
namespace {

// How a character is typed: its key and whether shift goes around it.
struct Stroke {
  DWORD virtualKey;
  bool shift;
};

Stroke StrokeFor(char character) {
  if (character >= 'a' && character <= 'z') return {static_cast<DWORD>(character - 'a' + 'A'), false};
  if (character >= 'A' && character <= 'Z') return {static_cast<DWORD>(character), true};
  if (character >= '0' && character <= '9') return {static_cast<DWORD>(character), false};
  switch (character) {
    case '%':
      return {'5', true};
    case '^':
      return {'6', true};
    case ';':
      return {VK_OEM_1, false};
    case '=':
      return {VK_OEM_PLUS, false};
    case '?':
      return {VK_OEM_2, true};
    case '/':
      return {VK_OEM_2, false};
    case ' ':
      return {VK_SPACE, false};
    case '\n':
      return {VK_RETURN, false};
    case '\t':
      return {VK_TAB, false};
    default:
      ADD_FAILURE() << "no stroke for " << character;
      return {0, false};
  }
}

class Lane : private SwipeSink {
 public:
  explicit Lane(DWORD start = 10000) : now_(start) {}

  // Types `text` a character every `intervalMs`, as a reader (left shift
  // around capitals and symbols) would.
  void Type(const std::string &text, DWORD intervalMs, DWORD shiftKey = VK_LSHIFT) {
    for (char character : text) {
      const Stroke stroke = StrokeFor(character);
      if (stroke.shift) Event(shiftKey, false);
      Event(stroke.virtualKey, false);
      Event(stroke.virtualKey, true);
      if (stroke.shift) Event(shiftKey, true);
      Wait(intervalMs);
    }
  }
  // One key event; its scan code is its number in the order typed.
  void Event(DWORD virtualKey, bool keyUp) {
    KeyEvent event;
    event.virtualKey = virtualKey;
    event.scanCode = typed_++;
    event.keyUp = keyUp;
    event.time = now_;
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
      {"a check character after the end sentinel", ";123?7\n", ";123?7"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Lane lane;
    lane.Type(c.typed, 2);
    lane.Wait(200);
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
      lane.Wait(200);
      EXPECT_EQ(lane.ApplicationText(), typed);
      EXPECT_TRUE(lane.Swipes().empty());
    }
  }
}

TEST(SwipeAssemblerTest, GivenBackEventsReachTheApplicationInTheOrderTyped) {
  {
    SCOPED_TRACE("a key-up that the full event list of a track cannot hold");
    // ';' and 510 digits are 1022 events; the '?' brings Shift and its key
    // down to 1024, so its key-up finds the list full.
    const std::string typed = ";" + std::string(510, '1') + "?\n";
    Lane lane;
    lane.Type(typed, 0);
    lane.Wait(200);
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
    lane.Wait(200);
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{"%?"});
    EXPECT_EQ(lane.ApplicationEvents(), 4u);  // both Shift keys, down and up
    EXPECT_TRUE(lane.InTypedOrder());
  }
}

TEST(SwipeAssemblerTest, AKeyAfterThePauseDoesNotJoinTheSwipe) {
  for (DWORD pauseMs : {45u, 105u}) {
    SCOPED_TRACE(pauseMs);
    Lane lane;
    lane.Type(kTrack2, 0);
    lane.Jump(pauseMs);
    lane.Type("x", 0);
    lane.Wait(200);
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack2});
    EXPECT_EQ(lane.ApplicationText(), "x");
  }
}

TEST(SwipeAssemblerTest, TwoCardsAreTwoSwipes) {
  Lane lane;
  lane.Type(kTrack1 + "\n", 2);
  lane.Wait(300);
  lane.Type(kTrack2 + "\n", 2);
  lane.Wait(200);
  EXPECT_EQ(lane.Swipes(), (std::vector<std::string>{kTrack1, kTrack2}));
}

TEST(SwipeAssemblerTest, ASwipeUnderWayIsFollowedToItsEndWhenDisarmed) {
  Lane lane;
  lane.Type(kTrack1.substr(0, 10), 2);
  lane.armed = false;
  lane.Type(kTrack1.substr(10) + "\n" + kTrack2 + "\n", 2);
  lane.Wait(200);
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
  lane.Wait(200);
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
    lane.Wait(200);
    lane.Event(VK_RSHIFT, true);
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{kTrack1});
    EXPECT_EQ(lane.ApplicationText(), "");
  }
  {
    SCOPED_TRACE("a reader shifting with the right Shift key");
    Lane lane;
    lane.Type(kTrack1 + "\n", 2, VK_RSHIFT);
    lane.Wait(200);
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
    lane.Wait(200);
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
    lane.Wait(200);
    EXPECT_EQ(lane.Swipes(), std::vector<std::string>{";410?"});
  }
}

}  // namespace
}  // namespace torva::hook
