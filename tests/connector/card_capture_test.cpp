// Card swipes on a lane, through the exports and the product's hook library:
// however a Read ends around a swipe, the card arrives whole, once, and no
// card character reaches the focused application; a cashier's typing
// reaches it exactly as typed and queues nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "card_reader_session.h"
#include "support/connector_install.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

const std::string kTrack1 = "%B4111111111111111^DOE/JOHN^2512101?";
const std::string kTrack2 = ";4111111111111111=2512101?";

void Type(const std::string &text, const WinsimTyping *typing = nullptr) {
  ASSERT_EQ(winsim_type_keys_with(text.c_str(), typing), 1) << text;
}

void TypeAtReaderPace(const std::string &text) {
  WinsimTyping reader{};
  reader.keyIntervalMs = 2;
  Type(text, &reader);
}

using CardCapture = CardReaderSession;

// A host that Reads again at once whenever a Read ends, until a swipe came;
// the lane's typing runs meanwhile, ending the first Read where it says.
struct LaneCase {
  const char *what;
  std::function<void(ConnectorApi &)> lane;  // runs while the host reads
  std::string expected;                      // the swipe the host must get
};

TEST_F(CardCapture, TheCardArrivesWholeHoweverTheReadEnds) {
  const std::string swipe = kTrack1 + kTrack2;
  WinsimTyping rightShift{};
  rightShift.keyIntervalMs = 2;
  rightShift.rightShift = 1;
  WinsimTyping keypad{};
  keypad.keyIntervalMs = 2;
  keypad.keypadDigits = 1;
  WinsimTyping correcting{};
  correcting.keyIntervalMs = 2;
  correcting.capsLockCorrection = 1;
  const LaneCase cases[] = {
      {"the Read ends before the sentinel",
       [&](ConnectorApi &api) {
         api.Interrupt(1);
         Sleep(100);
         TypeAtReaderPace(swipe + "\n");
       },
       swipe},
      {"the Read ends in the middle of track 1",
       [&](ConnectorApi &api) {
         TypeAtReaderPace(kTrack1.substr(0, 12));
         api.Interrupt(1);
         TypeAtReaderPace(kTrack1.substr(12) + kTrack2 + "\n");
       },
       swipe},
      {"the Read ends between the tracks",
       [&](ConnectorApi &api) {
         TypeAtReaderPace(kTrack1 + "\n");
         api.Interrupt(1);
         TypeAtReaderPace(kTrack2 + "\n");
       },
       swipe},
      {"the Read ends between the Enter key-down and key-up",
       [&](ConnectorApi &api) {
         TypeAtReaderPace(swipe);
         winsim_key_event(VK_RETURN, 0);
         api.Interrupt(1);
         Sleep(30);
         winsim_key_event(VK_RETURN, 1);
       },
       swipe},
      {"the Read times out in the middle, the host reads again later",
       [&](ConnectorApi &) { TypeAtReaderPace(kTrack1 + "\n" + kTrack2 + "\n"); }, swipe},
      {"Enter after each track", [&](ConnectorApi &) { TypeAtReaderPace(kTrack1 + "\n" + kTrack2 + "\n"); }, swipe},
      {"Tab after each track", [&](ConnectorApi &) { TypeAtReaderPace(kTrack1 + "\t" + kTrack2 + "\t"); }, swipe},
      {"KBAttachDevice from another thread during the Read",
       [&](ConnectorApi &api) {
         std::thread other([&] { EXPECT_EQ(api.KBAttachDevice(1), 1); });
         other.join();
         TypeAtReaderPace(swipe + "\n");
       },
       swipe},
      {"the cashier holds the right Shift key",
       [&](ConnectorApi &) {
         winsim_key_event(VK_RSHIFT, 0);
         Sleep(100);
         TypeAtReaderPace(swipe + "\n");
         Sleep(100);
         winsim_key_event(VK_RSHIFT, 1);
       },
       swipe},
      {"a reader that shifts with the right Shift key", [&](ConnectorApi &) { Type(swipe + "\n", &rightShift); },
       swipe},
      {"Caps Lock on, a reader that corrects for it",
       [&](ConnectorApi &) {
         winsim_key_event(VK_CAPITAL, 0);  // the cashier turns Caps Lock on
         winsim_key_event(VK_CAPITAL, 1);
         Type(swipe + "\n", &correcting);
       },
       swipe},
      {"digits from the numeric keypad", [&](ConnectorApi &) { Type(swipe + "\n", &keypad); }, swipe},
  };
  for (const LaneCase &c : cases) {
    SCOPED_TRACE(c.what);
    install.api.Close();
    winsim_reset();
    winsim_keyboard_plug(kVendor, 0x2031, kReportLength);
    ASSERT_EQ(install.api.Open("TORVA\\5F9\\2031"), 1);
    ASSERT_EQ(install.api.ResetCapsLockFlag(), 1);  // Caps Lock went off unseen with the reset
    const bool timesOut = std::string(c.what).find("times out") != std::string::npos;

    std::vector<std::string> results;
    std::atomic<bool> armedOnce{false};
    std::thread host([&] {
      for (int attempt = 0; attempt < 6; ++attempt) {
        armedOnce = true;
        const std::string got = ReadText(timesOut && attempt == 0 ? 160 : 3000);
        results.push_back(got);
        if (got != "0" && got != std::to_string(TORVA_INTERRUPTED)) return;  // an entry, or a failure
        if (timesOut && attempt == 0) Sleep(150);                            // the host comes back late
      }
    });
    while (!armedOnce) Sleep(1);
    Sleep(100);  // the first Read has armed the hook library
    c.lane(install.api);
    host.join();

    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), c.expected);
    // Every Read before the last ended empty-handed: by the interrupt or its timeout.
    EXPECT_EQ(FocusedText(), "");  // not a character of the card, not its Enter
    EXPECT_EQ(ReadText(100), "0") << "the card arrived twice";
  }
}

TEST_F(CardCapture, ACashiersTypingReachesTheApplicationAsTyped) {
  for (const std::string typed : {"10%\n", "qty;2\n", "qty;2 ok\n"}) {
    for (unsigned intervalMs : {150u, 60u}) {
      SCOPED_TRACE(typed + " at " + std::to_string(intervalMs) + " ms a key");
      winsim_reset();
      std::string result;
      std::thread host([&] { result = ReadText(TORVA_INFINITE); });
      Sleep(100);
      WinsimTyping cashier{};
      cashier.keyIntervalMs = intervalMs;
      Type(typed, &cashier);
      Sleep(200);  // what was held has been given back by now
      install.api.Interrupt(1);
      host.join();
      EXPECT_EQ(result, std::to_string(TORVA_INTERRUPTED));
      EXPECT_EQ(FocusedText(), typed);
      EXPECT_EQ(ReadText(100), "0") << "the Read queued something";
    }
  }
}

}  // namespace
}  // namespace torva::test
