// Reads under stress, through the product's hook library.
//
// Delivery: rounds of stress (short Reads and interrupts from other threads,
// Close and reopen, a keyboard answer fetched by reader threads), each
// followed by card swipes. The hook library catches a swipe only while a
// Read has armed it, and a Read that ends in the middle of a swipe lets the
// rest of it through to the focused application; so each swipe is typed
// once a Read has armed the hook library (a signal from the recording
// double, which stands in front of the product's library), and nothing is
// about that could end that Read early: the round's answer has been
// delivered, the stress threads have ended, and the Read's timeout is long.
// Then every swipe typed must be delivered exactly once, byte-exact, and
// none may reach the application.
//
// Chaos: all of it at once, swipes typed at any moment. Nothing crashes, no
// race (run it under ThreadSanitizer), and whatever a Read delivers is a
// whole typed swipe, delivered once, or the keyboard's answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/connector_install.h"
#include "support/hook_double.h"
#include "support/product_hook.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string SwipeText(int number) {
  return "%B" + std::to_string(4000 + number) + "^STRESS^" + std::to_string(number) + "?";
}

std::string Entry(const std::vector<unsigned char> &buffer, int length) {
  return std::string(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(length));
}

class ReadStress : public SimulatedMachine {};

TEST_F(ReadStress, EverySwipeTypedWhileAReadIsArmedIsDeliveredOnceByteExact) {
  // Zero-terminated: a reader thread takes an answer whole or not at all, so
  // each round's answer is certain to come.
  const int keyboard = winsim_keyboard_plug(kVendor, kProduct, kReportLength);
  ConnectorInstall install(HookLibrary::Recording);
  ASSERT_TRUE(install.Loaded());
  ConnectorApi &api = install.api;
  HookDouble hook(install);
  ASSERT_TRUE(hook.Loaded());
  ProductHook product(hook.Control());
  ASSERT_TRUE(product.Ready());
  ASSERT_EQ(api.Open(kKeyboardName), 1);
  // Reader threads take the keyboard one after the other, 100 ms each; the
  // stress keeps a few of them going rather than a line that would outlive
  // the test. The capture thread runs from Open on, so is counted already.
  const int threadLimit = winsim_live_threads() + 6;

  constexpr int kRounds = 5;
  constexpr int kSwipesPerRound = 3;
  constexpr int kReadsBetween = 3;
  std::vector<std::string> typed;
  std::vector<std::string> delivered;
  std::vector<std::string> unexpected;  // entries of the stress rounds other than their answer
  std::vector<unsigned char> buffer(2048);

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const unsigned char command[] = {0x02, 'Q', static_cast<unsigned char>('a' + round), 0x03};
    const unsigned char reply[] = {0x06, 'A', static_cast<unsigned char>('a' + round)};
    const std::string answer(reinterpret_cast<const char *>(reply), sizeof reply);
    ASSERT_EQ(winsim_keyboard_reply(keyboard, command, sizeof command, reply, sizeof reply), 1);

    // Stress: a few Reads, then (every other round) Close and reopen, a few
    // more Reads, then the keyboard is asked for the answer; it goes on
    // until the answer has come through a Read.
    std::atomic<bool> answered{false};
    std::atomic<int> reads{0};
    const auto stressed = [&](int atLeast) {
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      while (!answered && reads < atLeast && Clock::now() < deadline) Sleep(1);
      return reads >= atLeast;
    };
    std::thread reader([&, round] {
      std::mt19937 random(static_cast<unsigned>(round));
      std::vector<unsigned char> own(2048);
      while (!answered) {
        if (winsim_live_threads() > threadLimit) {
          Sleep(1);
          continue;
        }
        const int result = api.Read(own.data(), static_cast<int>(own.size()), random() % 40);
        reads += 1;
        if (result > 0) {
          const std::string entry = Entry(own, result);
          if (entry == answer) {
            answered = true;
          } else {
            unexpected.push_back(entry);
          }
        }
        if (result == TORVA_NOT_OPEN) Sleep(1);  // between a Close and the next Open
      }
    });
    std::thread interrupter([&] {
      while (!answered) {
        api.Interrupt(1);
        Sleep(5);
      }
    });
    EXPECT_TRUE(stressed(kReadsBetween));
    if (round % 2 == 1) {
      EXPECT_NE(api.Close(), 0);
      EXPECT_EQ(api.Open(kKeyboardName), 1);
    }
    EXPECT_TRUE(stressed(2 * kReadsBetween));
    EXPECT_EQ(api.Write(command, sizeof command, 0), static_cast<int>(sizeof command));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!answered && Clock::now() < deadline) Sleep(1);
    const bool answerCame = answered;
    answered = true;  // ends the stress threads either way
    reader.join();
    interrupter.join();
    ASSERT_TRUE(answerCame) << "the keyboard's answer never came through a Read";

    // Swipes, each typed once a Read has armed the hook library. An
    // interrupt given before that Read is cleared by it.
    for (int s = 0; s < kSwipesPerRound; ++s) {
      const std::string swipe = SwipeText(round * kSwipesPerRound + s);
      api.Interrupt(1);
      product.ForgetArming();
      std::thread typist([&] {
        ASSERT_TRUE(product.WaitUntilArmed(10000)) << "no Read armed the hook library";
        EXPECT_EQ(winsim_type_keys((swipe + "\n").c_str()), 1);
      });
      const int result = api.Read(buffer.data(), static_cast<int>(buffer.size()), 20000);
      typist.join();
      typed.push_back(swipe);
      delivered.push_back(result > 0 ? Entry(buffer, result) : "result " + std::to_string(result));
    }
  }
  api.Close();

  EXPECT_EQ(delivered, typed);
  EXPECT_EQ(unexpected, std::vector<std::string>{});
  char focused[256] = {};
  EXPECT_EQ(winsim_focused_text(focused, sizeof focused), 0) << "reached the application: " << focused;
}

TEST_F(ReadStress, ConcurrentReadsInterruptsClosesSwipesAndAnswers) {
  const int keyboard = winsim_keyboard_plug(kVendor, 0x2031, kReportLength);
  ConnectorInstall install(HookLibrary::Real);
  ASSERT_TRUE(install.Loaded());
  ConnectorApi &api = install.api;
  ASSERT_EQ(api.Open("TORVA\\5F9\\2031"), 1);
  const unsigned char command[] = {0x02, 'V', 0x03};
  const unsigned char reply[] = {0x06, 'V', '1'};
  const std::string answer(reinterpret_cast<const char *>(reply), sizeof reply);
  ASSERT_EQ(winsim_keyboard_reply(keyboard, command, sizeof command, reply, sizeof reply), 1);

  constexpr int kSwipes = 40;
  std::atomic<bool> stop{false};
  std::mutex deliveredLock;
  std::vector<std::string> delivered;
  std::atomic<int> reads{0};

  std::thread reader([&] {
    std::mt19937 random(1);
    std::vector<unsigned char> buffer(2048);
    while (!stop) {
      const int result = api.Read(buffer.data(), static_cast<int>(buffer.size()), random() % 25);
      reads += 1;
      if (result > 0) {
        std::lock_guard<std::mutex> held(deliveredLock);
        delivered.push_back(Entry(buffer, result));
      }
      if (result == TORVA_NOT_OPEN) Sleep(1);  // between a Close and the next Open
    }
  });
  std::thread interrupter([&] {
    while (!stop) {
      api.Interrupt(1);
      Sleep(7);
    }
  });
  std::thread writer([&] {
    while (!stop) {
      api.Write(command, sizeof command, 0);
      Sleep(20);
    }
  });
  std::thread typist([&] {
    for (int i = 0; i < kSwipes; ++i) {
      winsim_type_keys((SwipeText(i) + "\n").c_str());
      Sleep(60);  // one card after another: a pause a reader's tracks never leave
    }
  });

  // Close and reopen the session a few times while all of that goes on.
  for (int cycle = 0; cycle < 3; ++cycle) {
    Sleep(150);
    api.Close();
    EXPECT_EQ(api.Open("TORVA\\5F9\\2031"), 1);
  }
  typist.join();
  Sleep(200);
  stop = true;
  reader.join();
  interrupter.join();
  writer.join();
  api.Close();

  std::set<std::string> typed;
  for (int i = 0; i < kSwipes; ++i) typed.insert(SwipeText(i));
  std::set<std::string> seen;
  for (const std::string &entry : delivered) {
    if (entry == answer) continue;
    EXPECT_EQ(typed.count(entry), 1u) << "neither a typed swipe nor the answer: " << entry;
    EXPECT_TRUE(seen.insert(entry).second) << "delivered twice: " << entry;
  }
  EXPECT_GT(reads.load(), 0);
  RecordProperty("delivered", static_cast<int>(delivered.size()));
}

}  // namespace
}  // namespace torva::test
