// The real torvaConnector.dll and TorvaKeyHook.dll under Wine, on a
// simulated keyboard served by the test platform's hid.dll and
// setupapi.dll: a session's commands and answers in both framings, and the
// keyboard's loss and return heard through the monitor's window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "monitor_window.h"
#include "platform/win32.h"
#include "support/connector_install.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

using Bytes = std::vector<unsigned char>;

std::string KeyboardName(unsigned product) {
  char name[32];
  std::snprintf(name, sizeof name, "TORVA\\%X\\%X", kVendor, product);
  return name;
}

Bytes SentReports(int device) {
  Bytes sent(4096);
  sent.resize(static_cast<size_t>(winsim_feature_sent(device, sent.data(), static_cast<unsigned>(sent.size()))));
  return sent;
}

class KeyboardSession : public SimulatedMachine {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install.Loaded());
    threadsAtStart = winsim_live_threads();
    modulesAtStart = winsim_loaded_modules();
  }
  void TearDown() override {
    install.api.Close();
    // The monitor, the reader threads and the hook library's capture thread
    // (which ends itself two seconds after the last Read) are gone.
    EXPECT_TRUE(Eventually([&] { return winsim_live_threads() == threadsAtStart; }, 10000));
    EXPECT_TRUE(Eventually([&] { return winsim_loaded_modules() == modulesAtStart; }, 10000));
  }

  int threadsAtStart = 0;
  int modulesAtStart = 0;
  ConnectorInstall install{HookLibrary::Real};
};

// Product 0x2030 ends its answers with an all-zero report, the others with
// an end report.
class AnswerFraming : public KeyboardSession, public testing::WithParamInterface<unsigned> {};

TEST_P(AnswerFraming, WritesACommandAndReadsTheTaughtAnswer) {
  const unsigned product = GetParam();
  const Bytes command = {0x02, 0x53, 0x54, 0x41, 0x54, 0x55, 0x53, 0x03};            // fills one report's payload
  const Bytes reply = {0x06, 0x31, 0x2E, 0x30, 0x34, 0x20, 0x4F, 0x4B, 0x21, 0x0D};  // two reports' worth
  const int keyboard = winsim_keyboard_plug(kVendor, product, kReportLength);
  ASSERT_GT(keyboard, 0);
  ASSERT_EQ(winsim_keyboard_reply(keyboard, command.data(), static_cast<unsigned>(command.size()), reply.data(),
                                  static_cast<unsigned>(reply.size())),
            1);
  ASSERT_EQ(install.api.Open(KeyboardName(product).c_str()), 1);

  EXPECT_EQ(install.api.Write(command.data(), static_cast<int>(command.size()), 0), 8);
  const Bytes report = {0x00, 0x02, 0x53, 0x54, 0x41, 0x54, 0x55, 0x53, 0x03};  // report ID 0, the payload
  EXPECT_EQ(SentReports(keyboard), report);

  Bytes answer(2048, 0xEE);
  const int received = install.api.Read(answer.data(), static_cast<int>(answer.size()), 2000);
  ASSERT_EQ(received, static_cast<int>(reply.size()));
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + received), reply);

  EXPECT_NE(install.api.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(ZeroTerminatedAndEndMarked, AnswerFraming, testing::Values(0x2030u, 0x2031u),
                         [](const testing::TestParamInfo<unsigned> &product) {
                           return "Product" + std::to_string(product.param);  // in decimal
                         });

// What the host's callback heard.
struct Heard {
  std::mutex lock;
  std::vector<std::pair<int, int>> calls;  // (state, arg)
};
Heard heard;

int TORVA_CALL Callback(int state, int arg) {
  std::lock_guard<std::mutex> held(heard.lock);
  heard.calls.emplace_back(state, arg);
  return 0;
}

std::vector<std::pair<int, int>> Calls() {
  std::lock_guard<std::mutex> held(heard.lock);
  return heard.calls;
}

TEST_F(KeyboardSession, UnplugAndReplugReachTheCallbackThroughTheMonitorsWindow) {
  {
    std::lock_guard<std::mutex> held(heard.lock);
    heard.calls.clear();
  }
  ASSERT_EQ(install.api.Register(&Callback), 1);
  const int keyboard = winsim_keyboard_plug(kVendor, kProduct, kReportLength);
  ASSERT_EQ(install.api.Open(kKeyboardName), 1);
  ASSERT_TRUE(Eventually(&MonitorWindowReady));

  ASSERT_EQ(winsim_unplug(keyboard), 1);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 1; }));
  EXPECT_EQ(Calls().back(), std::make_pair(0, 0));
  const unsigned char command[] = {0x02, 0x41, 0x03};
  EXPECT_EQ(install.api.Write(command, sizeof command, 0), TORVA_NOT_OPEN);

  const int back = winsim_keyboard_plug(kVendor, kProduct, kReportLength);
  ASSERT_GT(back, 0);
  ASSERT_TRUE(Eventually([] { return Calls().size() == 2; }));
  EXPECT_EQ(Calls().back(), std::make_pair(1, 0));
  EXPECT_EQ(install.api.Write(command, sizeof command, 0), 3);
  EXPECT_EQ(SentReports(back).size(), kReportLength) << "the returned keyboard takes the command";

  const std::string debugger = DebugOutput();
  EXPECT_NE(debugger.find("--------------- Remove\n"), std::string::npos) << debugger;
  EXPECT_NE(debugger.find("-------------- Arrival\n"), std::string::npos) << debugger;
  EXPECT_NE(install.api.Close(), 0);
}

}  // namespace
}  // namespace torva::test
