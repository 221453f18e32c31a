// Two hosts that load the connector side by side (a diagnostic tool beside
// the POS application, say) share the queue's named semaphore, each with a
// queue of its own. Neither may take the other's entries or end the other's
// wait: a Read that is woken by the other host's announcement gives it back
// and goes on waiting. Two copies of the connector, loaded from two
// directories, are two hosts here: each has its own queue and session, and
// the simulated machine's named objects are shared between them as a
// machine's are between processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "support/connector_install.h"
#include "support/eventually.h"
#include "support/hook_double.h"
#include "support/simulated_machine.h"
#include "torva/queue_abi.h"

namespace torva::test {
namespace {

using Clock = std::chrono::steady_clock;

class TwoHosts : public SimulatedMachine {
 protected:
  void SetUp() override {
    winsim_plug(kVendor, kProduct, kReportLength);
    ASSERT_TRUE(pos.Loaded());
    ASSERT_TRUE(tool.Loaded());
    ASSERT_EQ(pos.api.Open(kKeyboardName), 1);
    ASSERT_EQ(tool.api.Open(kKeyboardName), 1);
    ASSERT_TRUE(posHook.Loaded());
    ASSERT_TRUE(toolHook.Loaded());
  }
  void TearDown() override {
    pos.api.Close();
    tool.api.Close();
  }

  // The host's next Read finds one entry of 4 bytes `fill` in its queue,
  // appended and announced as its Read installs the hook.
  static void NextReadGets(HookDouble &hook, unsigned char fill) {
    HookDoubleControl &control = hook.Control();
    std::fill(std::begin(control.appendBytes), std::end(control.appendBytes), fill);
    control.appendLength = 4;
    control.appendOnSetup = 1;
  }

  ConnectorInstall pos{HookLibrary::Recording};
  ConnectorInstall tool{HookLibrary::Recording};
  HookDouble posHook{pos};
  HookDouble toolHook{tool};
};

TEST_F(TwoHosts, EachReadGetsItsOwnEntryAndALongWaitIsNotCutShort) {
  constexpr unsigned kToolWaitMs = 2000;
  int toolResult = -7;
  Clock::duration toolWaited{};
  std::thread toolReading([&] {
    unsigned char buffer[64];
    const auto start = Clock::now();
    toolResult = tool.api.Read(buffer, sizeof buffer, kToolWaitMs);
    toolWaited = Clock::now() - start;
  });
  // The tool's Read has begun once it installed the hook.
  EXPECT_TRUE(Eventually([&] { return toolHook.Calls(kSetupHook) > 0; })) << "the tool's Read never began";

  std::vector<int> wrong;
  for (unsigned char round = 1; round <= 10; ++round) {
    NextReadGets(posHook, round);
    unsigned char buffer[64] = {};
    const int received = pos.api.Read(buffer, sizeof buffer, 1000);
    if (received != 4 || buffer[0] != round) wrong.push_back(round);
  }
  toolReading.join();

  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of 10 Reads did not return their own entry";
  EXPECT_EQ(toolResult, 0);
  EXPECT_GE(toolWaited, std::chrono::milliseconds(kToolWaitMs - 50)) << "the tool's wait ended early";
}

TEST_F(TwoHosts, CloseDrainsItsOwnEntriesOnlyAndLeavesTheOthersAnnounced) {
  // An entry of the tool's, queued and announced while no Read of its own
  // waits (as a swipe finished just after a Read timed out).
  unsigned char buffer[64] = {};
  ASSERT_EQ(tool.api.Read(buffer, sizeof buffer, 0), 0);
  auto *toolQueue = static_cast<TorvaSharedQueue *>(toolHook.Control().lastQueue.load());
  ASSERT_NE(toolQueue, nullptr);
  const unsigned char entry[4] = {0x42, 0x42, 0x42, 0x42};
  ASSERT_EQ(torva_queue_append(toolQueue, entry, sizeof entry), TORVA_QUEUE_APPENDED);

  ASSERT_EQ(pos.api.Close(), 1);  // its drain meets the tool's announcement
  EXPECT_EQ(tool.api.Read(buffer, sizeof buffer, 1000), 4);
  EXPECT_EQ(buffer[0], 0x42);
}

}  // namespace
}  // namespace torva::test
