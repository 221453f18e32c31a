// The keyboard coming and going while a host reads, writes and a reader
// swipes: nothing crashes or deadlocks (run it under ThreadSanitizer and
// AddressSanitizer), every result is one its call may give, and once the
// session is closed nothing is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/connector_install.h"
#include "support/eventually.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

std::atomic<int> losses{0};
std::atomic<int> returns{0};

int TORVA_CALL CountingCallback(int state, int) {
  (state == 0 ? losses : returns) += 1;
  return 0;
}

class SupervisionStorm : public SimulatedMachine {
 protected:
  // One storm of `steps` events on a session of the real hook library; the
  // session is closed and every thread of it gone when this returns.
  void Storm(int steps);
};

void SupervisionStorm::Storm(int steps) {
  ConnectorInstall install(HookLibrary::Real);
  ASSERT_TRUE(install.Loaded());
  ConnectorApi &api = install.api;
  const int threads = winsim_live_threads();
  losses = 0;
  returns = 0;
  int keyboard = winsim_keyboard_plug(kVendor, 0x2031, kReportLength);
  ASSERT_EQ(api.Register(&CountingCallback), 1);
  ASSERT_EQ(api.Open("TORVA\\5F9\\2031"), 1);  // and the monitor listens

  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::thread reader([&] {
    std::mt19937 random(7);
    std::vector<unsigned char> buffer(2048);
    while (!stop) {
      const int result = api.Read(buffer.data(), static_cast<int>(buffer.size()), random() % 50);
      if (result < -1 && result != TORVA_INTERRUPTED) unexpected += 1;
      if (result == TORVA_NOT_OPEN) Sleep(2);
    }
  });
  std::thread writer([&] {
    const unsigned char command[3] = {0x02, 'S', 0x03};
    while (!stop) {
      const int result = api.Write(command, sizeof command, 0);
      if (result != 3 && result != TORVA_NOT_OPEN) unexpected += 1;
      Sleep(10);
    }
  });
  std::thread typist([&] {
    for (int i = 0; !stop; ++i) {
      winsim_type_keys((";" + std::to_string(1000 + i) + "=77?\n").c_str());
      Sleep(80);
    }
  });

  std::mt19937 random(11);
  bool unplugged = false;
  for (int step = 0; step < steps; ++step) {
    // The first step always takes the keyboard away and back.
    switch (step == 0 ? 0 : random() % 4) {
      case 0:
        winsim_unplug(keyboard);
        unplugged = true;
        Sleep(random() % 40);
        keyboard = winsim_keyboard_plug(kVendor, 0x2031, kReportLength);
        break;
      case 1: {
        const int mouse = winsim_plug(0x046D, 0xC077, 5);
        Sleep(random() % 40);
        winsim_unplug(mouse);
        break;
      }
      case 2:
        winsim_suspend();
        Sleep(random() % 40);
        winsim_resume();
        break;
      default:
        api.Interrupt(1);
        break;
    }
    Sleep(20 + random() % 60);
  }
  stop = true;
  reader.join();
  writer.join();
  typist.join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_TRUE(unplugged);
  EXPECT_GT(losses.load(), 0);
  EXPECT_LE(returns.load(), losses.load());  // each return follows a loss
  EXPECT_GE(returns.load(), losses.load() - 1);
  api.Close();
  EXPECT_TRUE(Eventually([&] { return winsim_live_threads() == threads; }, 10000)) << winsim_live_threads();
  winsim_unplug(keyboard);
}

TEST_F(SupervisionStorm, PlugUnplugSuspendAndResumeDuringReadsWritesAndSwipes) {
  // A first, short storm takes what the platform sets up once per process or
  // per thread and keeps (under Wine: the threading runtime's records of the
  // test's own main thread, the object directory, input-method modules), so
  // that the counts after the real one show only what the session left.
  Storm(2);
  const int handles = winsim_live_handles();
  const int threads = winsim_live_threads();
  const int modules = winsim_loaded_modules();
  Storm(24);
  EXPECT_TRUE(Eventually([&] { return winsim_loaded_modules() == modules; }, 5000)) << winsim_loaded_modules();
  // Under Wine the count can come back a moment after the session's threads
  // have ended, as the module count does.
  EXPECT_TRUE(Eventually([&] { return winsim_live_handles() == handles; }, 5000)) << winsim_live_handles();
  EXPECT_EQ(winsim_live_threads(), threads);
}

}  // namespace
}  // namespace torva::test
