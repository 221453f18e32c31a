// Card swipes on a lane, through the exports and the product's hook library:
// however a Read ends around a swipe, the card arrives whole, once, and no
// card character reaches the focused application; a cashier's typing
// reaches it exactly as typed and queues nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "card_reader_session.h"
#include "support/connector_install.h"
#include "support/eventually.h"
#include "support/reader_strokes.h"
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

// What the focused application holds once it holds `expected`, or after ten
// seconds. A cashier's held key is given back by the hook library's own
// thread a moment after it was typed; under Wine the application's window
// thread takes the characters from its queue a moment after that.
std::string FocusedTextOnceItIs(const std::string &expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (FocusedText() != expected && std::chrono::steady_clock::now() < deadline) Sleep(1);
  return FocusedText();
}

void TypeWith(const std::string &text, unsigned intervalMs) {
  WinsimTyping reader{};
  reader.keyIntervalMs = intervalMs;
  Type(text, &reader);
}

// Sends `text` with SendInput as a reader types it, `intervalMs` a character
// by the events' time stamps, which run `lagMs` behind the clock; the events
// go `perCall` characters to a call, the calls `callGapMs` apart, as a busy
// machine delivers them late and in bunches.
void SendStamped(const std::string &text, DWORD intervalMs, DWORD lagMs, size_t perCall, DWORD callGapMs) {
  ASSERT_EQ(winsim_type_keys(""), 1);  // the focused application in front
  const DWORD start = GetTickCount();
  DWORD stamp = start - lagMs;
  DWORD calls = 0;
  std::vector<INPUT> call;
  auto key = [&](DWORD virtualKey, bool keyUp) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(virtualKey);
    input.ki.dwFlags = keyUp ? KEYEVENTF_KEYUP : 0;
    input.ki.time = stamp != 0 ? stamp : 1;  // 0 would ask for the time of sending
    call.push_back(input);
  };
  size_t characters = 0;
  for (const char character : text) {
    const ReaderStroke stroke = ReaderStrokeFor(character);
    ASSERT_NE(stroke.virtualKey, 0u) << character;
    if (stroke.shift) key(VK_LSHIFT, false);
    key(stroke.virtualKey, false);
    key(stroke.virtualKey, true);
    if (stroke.shift) key(VK_LSHIFT, true);
    stamp += intervalMs;
    if (++characters % perCall == 0 || characters == text.size()) {
      ASSERT_EQ(SendInput(static_cast<UINT>(call.size()), call.data(), sizeof(INPUT)), call.size());
      call.clear();
      // The next call on its own schedule, so that a late wake on a loaded
      // machine does not add to the lag the case means.
      const LONG untilDue = static_cast<LONG>(start + ++calls * callGapMs - GetTickCount());
      if (untilDue > 0) Sleep(static_cast<DWORD>(untilDue));
    }
  }
}

// The application's text in lower case, without the control characters that
// Windows gives keys such as Escape and Backspace (winsim gives them none).
std::string PrintableLowered(const std::string &text) {
  std::string printable;
  for (const char c : text) {
    const auto character = static_cast<unsigned char>(c);
    if (std::isprint(character) || c == '\n' || c == '\t')
      printable.push_back(static_cast<char>(std::tolower(character)));
  }
  return printable;
}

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
         const int arms = Calls(kSetupHook);
         api.Interrupt(1);
         EXPECT_TRUE(ArmedSince(arms)) << "the host's next Read began";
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
         const int uninstalls = Calls(kUninstallHook);
         api.Interrupt(1);
         EXPECT_TRUE(CalledSince(kUninstallHook, uninstalls)) << "the interrupted Read ended";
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
    const int arms = Calls(kSetupHook);
    std::thread host([&] {
      for (int attempt = 0; attempt < 6; ++attempt) {
        const std::string got = ReadText(timesOut && attempt == 0 ? 160 : 3000);
        results.push_back(got);
        if (got != "0" && got != std::to_string(TORVA_INTERRUPTED)) return;  // an entry, or a failure
        if (timesOut && attempt == 0) Sleep(150);                            // the host comes back late
      }
    });
    EXPECT_TRUE(ArmedSince(arms)) << "the first Read armed the hook library";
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
      const int arms = Calls(kSetupHook);
      std::thread host([&] { result = ReadText(TORVA_INFINITE); });
      EXPECT_TRUE(ArmedSince(arms)) << "the Read armed the hook library";
      WinsimTyping cashier{};
      cashier.keyIntervalMs = intervalMs;
      Type(typed, &cashier);
      EXPECT_EQ(FocusedTextOnceItIs(typed), typed);  // what was held, given back
      install.api.Interrupt(1);
      host.join();
      EXPECT_EQ(result, std::to_string(TORVA_INTERRUPTED));
      EXPECT_EQ(ReadText(100), "0") << "the Read queued something";
    }
  }
}

// Where a card is swiped in a lane: between a host's Reads, inside the
// cashier's keys, on a busy or coarse-clocked machine, by readers set up in
// different ways. The host reads in a loop, as a host does, spending
// `pauseMs` after each Read that ended without an entry; the lane starts
// right after a Read has ended, so that the card begins between two Reads.
struct PlaceCase {
  const char *what;
  DWORD pauseMs;
  std::function<void()> lane;
  std::string focused = "";  // what the application must get (lower-cased)
};

TEST_F(CardCapture, ASwipeWhereverTheHostIsArrivesWholeOnceAndNeverReachesTheApplication) {
  const std::string swipe = kTrack1 + kTrack2;
  auto pressed = [](DWORD key) {
    return [key] {
      TypeAtReaderPace(kTrack1.substr(0, 15));
      winsim_key_event(key, 0);
      winsim_key_event(key, 1);
      TypeAtReaderPace(kTrack1.substr(15) + "\n" + kTrack2 + "\n");
    };
  };
  WinsimTyping correcting{};
  correcting.keyIntervalMs = 2;
  correcting.capsLockCorrection = 1;
  std::vector<PlaceCase> cases;
  for (const DWORD pauseMs : {0u, 5u, 20u, 100u, 500u}) {
    cases.push_back({"the host pauses between its Reads", pauseMs, [&] { TypeAtReaderPace(swipe + "\n"); }});
  }
  cases.push_back({"Ctrl in track 1", 100, pressed(VK_CONTROL)});
  cases.push_back({"an arrow key in track 1", 100, pressed(VK_LEFT)});
  cases.push_back({"Escape in track 1", 100, pressed(VK_ESCAPE)});
  cases.push_back({"F5 in track 1", 100, pressed(VK_F5)});
  cases.push_back({"Backspace in track 1", 100, pressed(VK_BACK)});
  cases.push_back({"Caps Lock in track 1, a reader that corrects for it", 100, [&] {
                     TypeAtReaderPace(kTrack1.substr(0, 15));
                     winsim_key_event(VK_CAPITAL, 0);
                     winsim_key_event(VK_CAPITAL, 1);
                     Type(kTrack1.substr(15) + "\n" + kTrack2 + "\n", &correcting);
                   }});
  cases.push_back({"the cashier holds a letter, which repeats, across the swipe", 100,
                   [&] {
                     winsim_key_event('A', 0);
                     for (size_t at = 0; at < swipe.size(); at += 20) {
                       TypeAtReaderPace(swipe.substr(at, 20));
                       winsim_key_event('A', 0);
                     }
                     TypeAtReaderPace("\n");
                     winsim_key_event('A', 1);
                   },
                   "aaaaa"});
  cases.push_back({"the cashier holds the left Shift key", 100, [&] {
                     winsim_key_event(VK_LSHIFT, 0);
                     Sleep(100);
                     TypeAtReaderPace(swipe + "\n");
                     Sleep(100);
                     winsim_key_event(VK_LSHIFT, 1);
                   }});
  cases.push_back({"a suffix after each track", 100, [&] { TypeAtReaderPace(kTrack1 + "##" + kTrack2 + "##"); }});
  cases.push_back({"a suffix and Enter after the swipe", 100, [&] { TypeAtReaderPace(swipe + "#\n"); }});
  cases.push_back({"CR LF after the swipe", 100, [&] { TypeAtReaderPace(swipe + "\r\n"); }});
  cases.push_back({"a pause of 60 ms between the tracks", 100, [&] {
                     TypeAtReaderPace(kTrack1 + "\n");
                     Sleep(60);
                     TypeAtReaderPace(kTrack2 + "\n");
                   }});
  // (On that tick a 30 ms pace is stamped 15.6 or 31.3 ms apart, well below
  // the limit.)
  cases.push_back({"time stamps on a 15.6 ms tick, a reader at 30 ms a key", 100, [&] {
                     ASSERT_EQ(winsim_set_tick_granularity(15625), 1);
                     TypeWith(swipe + "\n", 30);
                   }});
  cases.push_back(
      {"an 8 ms reader delivered in bunches every 120 ms", 100, [&] { SendStamped(swipe + "\n", 8, 0, 15, 120); }});
  cases.push_back(
      {"an 8 ms reader delivered in bunches every 200 ms", 100, [&] { SendStamped(swipe + "\n", 8, 0, 25, 200); }});
  cases.push_back({"the whole swipe delivered 60 ms late", 100, [&] { SendStamped(swipe + "\n", 2, 60, 1, 2); }});

  for (const PlaceCase &c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", host pause " + std::to_string(c.pauseMs) + " ms");
    install.api.Close();
    winsim_reset();
    winsim_keyboard_plug(kVendor, 0x2031, kReportLength);
    ASSERT_EQ(install.api.Open("TORVA\\5F9\\2031"), 1);
    ASSERT_EQ(install.api.ResetCapsLockFlag(), 1);

    std::string entry;
    std::atomic<int> readsEnded{0};
    std::thread host([&] {
      const DWORD start = GetTickCount();
      while (GetTickCount() - start < 10000) {
        const std::string got = ReadText(30);
        if (got != "0") {
          entry = got;
          return;
        }
        ++readsEnded;
        Sleep(c.pauseMs);
      }
    });
    EXPECT_TRUE(Eventually([&] { return readsEnded > 0; })) << "the host's first Read never ended";
    c.lane();
    host.join();

    EXPECT_EQ(entry, swipe);
    EXPECT_EQ(PrintableLowered(FocusedText()), c.focused) << "no card character, no Enter";
    EXPECT_EQ(ReadText(100), "0") << "the card arrived twice";
  }
}

TEST_F(CardCapture, ASwipeWithNoReadWaitingWaitsForTheNextRead) {
  TypeAtReaderPace(kTrack1 + kTrack2 + "\n");  // right after Open, before any Read of the session
  Sleep(200);                                  // the host is busy elsewhere
  EXPECT_EQ(ReadText(1000), kTrack1 + kTrack2);
  TypeAtReaderPace(kTrack1 + kTrack2 + "\n");  // between two Reads
  Sleep(200);
  EXPECT_EQ(ReadText(1000), kTrack1 + kTrack2);
  EXPECT_EQ(FocusedText(), "");
}

std::atomic<int> keyboardReturns{0};

int TORVA_CALL CountReturns(int state, int /*arg*/) {
  if (state == TORVA_DEVICE_BACK) ++keyboardReturns;
  return 0;
}

TEST_F(CardCapture, ASwipeRightAfterTheKeyboardCameBackWaitsForTheNextRead) {
  ASSERT_EQ(install.api.Register(&CountReturns), 1);
  const int returnsBefore = keyboardReturns;
  ASSERT_EQ(winsim_unplug(keyboard), 1);
  keyboard = winsim_keyboard_plug(kVendor, 0x2031, kReportLength);
  // The host hears of the return once the hook library is bound again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (keyboardReturns == returnsBefore && std::chrono::steady_clock::now() < deadline) Sleep(1);
  ASSERT_GT(keyboardReturns, returnsBefore) << "the keyboard's return was never reported";
  TypeAtReaderPace(kTrack1 + kTrack2 + "\n");
  EXPECT_EQ(ReadText(1000), kTrack1 + kTrack2);
  EXPECT_EQ(FocusedText(), "");
  EXPECT_EQ(ReadText(100), "0") << "the card arrived twice";
}

TEST_F(CardCapture, ACardSwipedInOneSessionNeverReachesTheNext) {
  {
    SCOPED_TRACE("a swipe under way when the Read times out, then Close and Open");
    const int arms = Calls(kSetupHook);
    std::thread host([&] { EXPECT_EQ(ReadText(80), "0"); });
    EXPECT_TRUE(ArmedSince(arms)) << "the Read waits";
    TypeAtReaderPace(kTrack1 + kTrack2 + "\n");
    host.join();
    install.api.Close();
    ASSERT_EQ(install.api.Open("TORVA\\5F9\\2031"), 1);
    EXPECT_EQ(ReadText(500), "0");
  }
  {
    SCOPED_TRACE("a swipe waiting between Reads, then Close and Open");
    EXPECT_EQ(ReadText(0), "0");
    TypeAtReaderPace(kTrack1 + kTrack2 + "\n");
    install.api.Close();
    ASSERT_EQ(install.api.Open("TORVA\\5F9\\2031"), 1);
    EXPECT_EQ(ReadText(500), "0");
  }
  {
    SCOPED_TRACE("a storm of swipes, then Close and Open");
    EXPECT_EQ(ReadText(0), "0");
    for (int i = 0; i < 30; ++i) TypeAtReaderPace(kTrack1 + kTrack2 + "\n");
    install.api.Close();
    ASSERT_EQ(install.api.Open("TORVA\\5F9\\2031"), 1);
    EXPECT_EQ(ReadText(500), "0");
    EXPECT_EQ(ReadText(0), "0");
  }
  EXPECT_EQ(FocusedText(), "");
}

}  // namespace
}  // namespace torva::test
