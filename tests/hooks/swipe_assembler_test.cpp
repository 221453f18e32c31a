// Key events to swipes, event by event, with the clock in the test's hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "swipe_assembler.h"

namespace torva::hook {
namespace {

struct Key {
  DWORD virtualKey;
  bool up;
};

constexpr Key Down(DWORD virtualKey) { return {virtualKey, false}; }
constexpr Key Up(DWORD virtualKey) { return {virtualKey, true}; }

// Feeds the events at one instant and gives one letter per event:
// 's' swallowed, 'p' passed, 'C' swallowed and completing a swipe.
std::string Feed(SwipeAssembler &swipe, const std::vector<Key> &keys, DWORD now = 1000) {
  std::string verdicts;
  for (const Key &key : keys) {
    const SwipeAssembler::Verdict verdict = swipe.OnArmedKey(key.virtualKey, key.up, now);
    verdicts.push_back(verdict.complete ? 'C' : verdict.swallow ? 's' : 'p');
  }
  return verdicts;
}

std::string Held(const SwipeAssembler &swipe) {
  return std::string(reinterpret_cast<const char *>(swipe.Data()), swipe.Length());
}

TEST(SwipeAssemblerTest, SwallowsTheSwipeButNotTheShiftThatPrecedesIt) {
  SwipeAssembler swipe;
  // "a", then "%B" and Enter as a wedge types them, shift around '%' and 'B'.
  const std::string verdicts = Feed(swipe, {
      Down('A'), Up('A'),                                         // a: typing, passes
      Down(VK_LSHIFT), Down('5'), Up('5'), Up(VK_LSHIFT),         // %: the shift was pressed before it
      Down(VK_LSHIFT), Down('B'), Up('B'), Up(VK_LSHIFT),         // B: all inside the swipe
      Down(VK_RETURN), Up(VK_RETURN),
  });
  EXPECT_EQ(verdicts, "pp" "pssp" "ssss" "Cs");
  EXPECT_EQ(Held(swipe), "%B");
}

TEST(SwipeAssemblerTest, TextWithoutSentinelPassesUntouched) {
  SwipeAssembler swipe;
  EXPECT_EQ(Feed(swipe, {Down('1'), Up('1'), Down(VK_RETURN), Up(VK_RETURN), Down(VK_OEM_2), Up(VK_OEM_2)}),
            "pppppp");
  EXPECT_FALSE(swipe.InSwipe());
}

TEST(SwipeAssemblerTest, BothSentinelsStartASwipeAndLaterOnesAreData) {
  SwipeAssembler semicolon;
  Feed(semicolon, {Down(VK_OEM_1), Up(VK_OEM_1), Down('7'), Down(VK_OEM_1)});
  EXPECT_EQ(Held(semicolon), ";7;");
  SwipeAssembler percent;
  Feed(percent, {Down(VK_RSHIFT), Down('5'), Up(VK_RSHIFT), Down(VK_OEM_PLUS)});
  EXPECT_EQ(Held(percent), "%=");
}

TEST(SwipeAssemblerTest, KeyUpOfASwallowedKeyIsSwallowedAfterTheSwipeToo) {
  SwipeAssembler swipe;
  Feed(swipe, {Down(VK_OEM_1), Down('9'), Down(VK_RETURN)});
  swipe.Discard();  // handed over at the Enter
  EXPECT_EQ(Feed(swipe, {Up('9'), Up(VK_RETURN), Up(VK_OEM_1), Down('9'), Up('9')}), "ssspp");
}

TEST(SwipeAssemblerTest, ForgettingSwallowedKeysLetsTheirKeyUpsPass) {
  SwipeAssembler swipe;
  Feed(swipe, {Down(VK_OEM_1), Down('9')});
  swipe.Discard();
  swipe.ForgetSwallowedKeys();
  EXPECT_EQ(Feed(swipe, {Up('9'), Up(VK_OEM_1)}), "pp");
}

TEST(SwipeAssemblerTest, AnUnfinishedSwipeEndsAfterOneHundredIdleMilliseconds) {
  SwipeAssembler swipe;
  EXPECT_FALSE(swipe.IdleEnded(5000)) << "no swipe, nothing to end";
  Feed(swipe, {Down(VK_OEM_1)}, 1000);
  Feed(swipe, {Up(VK_OEM_1)}, 1050);  // every event of the swipe counts as activity
  EXPECT_FALSE(swipe.IdleEnded(1149));
  EXPECT_TRUE(swipe.IdleEnded(1150));
  // The tick count wraps after 49.7 days; the idle time does not care.
  SwipeAssembler wrapping;
  Feed(wrapping, {Down(VK_OEM_1)}, 0xFFFFFFF0u);
  EXPECT_FALSE(wrapping.IdleEnded(0x40));
  EXPECT_TRUE(wrapping.IdleEnded(0x54));
}

TEST(SwipeAssemblerTest, KeepsAtMostASlotOfCharacters) {
  SwipeAssembler swipe;
  Feed(swipe, {Down(VK_OEM_1)});
  for (int i = 0; i < 3000; ++i) Feed(swipe, {Down('0'), Up('0')});
  EXPECT_EQ(swipe.Length(), SwipeAssembler::kCapacity);
  EXPECT_EQ(Feed(swipe, {Down('1')}), "s") << "keys beyond the capacity are still swallowed";
}

TEST(SwipeAssemblerTest, DiscardWipesTheKeystrokeBuffer) {
  SwipeAssembler swipe;
  Feed(swipe, {Down(VK_OEM_1), Down('4'), Down('2')});
  const unsigned char *buffer = swipe.Data();
  swipe.Discard();
  EXPECT_FALSE(swipe.InSwipe());
  EXPECT_EQ(swipe.Length(), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
}

TEST(SwipeAssemblerTest, ShiftHeldWhileDisarmedStillCounts) {
  SwipeAssembler swipe;
  swipe.OnDisarmedKey(VK_LSHIFT, false);
  EXPECT_EQ(Feed(swipe, {Down('5')}), "s");
  EXPECT_EQ(Held(swipe), "%");
}

}  // namespace
}  // namespace torva::hook
