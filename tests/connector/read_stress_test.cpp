// Reads, interrupts, closes and card swipes all at once, through the real hook
// library: nothing crashes, no race (run it under ThreadSanitizer), and every
// entry a Read delivers is one whole swipe, byte-exact, delivered once.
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
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string SwipeText(int number) {
  return "%B" + std::to_string(4000 + number) + "^STRESS^" + std::to_string(number) + "?";
}

class ReadStress : public SimulatedMachine {};

TEST_F(ReadStress, ConcurrentReadsInterruptsClosesAndSwipes) {
  winsim_keyboard_plug(kVendor, 0x2031, kReportLength);
  ConnectorInstall install(HookLibrary::Real);
  ASSERT_TRUE(install.Loaded());
  ConnectorApi &api = install.api;
  ASSERT_EQ(api.Open("TORVA\\5F9\\2031"), 1);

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
        delivered.emplace_back(reinterpret_cast<const char *>(buffer.data()), static_cast<size_t>(result));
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
  std::thread typist([&] {
    for (int i = 0; i < kSwipes; ++i) {
      winsim_type_keys((SwipeText(i) + "\n").c_str());
      Sleep(3);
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
  api.Close();

  std::set<std::string> typed;
  for (int i = 0; i < kSwipes; ++i) typed.insert(SwipeText(i));
  std::set<std::string> seen;
  for (const std::string &entry : delivered) {
    EXPECT_EQ(typed.count(entry), 1u) << "not a typed swipe: " << entry;
    EXPECT_TRUE(seen.insert(entry).second) << "delivered twice: " << entry;
  }
  EXPECT_GT(reads.load(), 0);
  RecordProperty("delivered", static_cast<int>(delivered.size()));
}

}  // namespace
}  // namespace torva::test
