// A session on a simulated keyboard with a card reader (product 0x2031,
// end-marked answers) through the product's hook library, opened for each
// test and closed after it; Reads return their entry as text, or their
// result code as a number.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/connector_install.h"
#include "support/simulated_machine.h"

namespace torva::test {

class CardReaderSession : public SimulatedMachine {
 protected:
  void SetUp() override {
    keyboard = winsim_keyboard_plug(kVendor, 0x2031, kReportLength);
    ASSERT_TRUE(install.Loaded());
    ASSERT_EQ(install.api.Open("TORVA\\5F9\\2031"), 1);
  }
  void TearDown() override { install.api.Close(); }

  std::string ReadText(unsigned timeoutMs) {
    std::vector<char> buffer(2048);
    const int received = install.api.Read(buffer.data(), static_cast<int>(buffer.size()), timeoutMs);
    return received > 0 ? std::string(buffer.data(), static_cast<size_t>(received)) : std::to_string(received);
  }

  // Whether a Read begun after `fetches` was taken (Fetches()) has armed the
  // hook library, waited for up to ten seconds. A Read starts its reader
  // thread only once setupHook has returned with the hook library armed, and
  // the thread's first call on this keyboard (end-marked answers) is a
  // feature-report fetch. Under Wine the simulated keyboard's calls are not
  // counted; there the Read is given a pause to arm in, the programs that
  // type running with no other test beside them.
  static long Fetches() {
#ifdef _WIN32
    return 0;
#else
    return winsim_calls("HidD_GetFeature");
#endif
  }
  static bool ArmedSince(long fetches) {
#ifdef _WIN32
    (void)fetches;
    Sleep(100);
    return true;
#else
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (winsim_calls("HidD_GetFeature") <= fetches) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Sleep(1);
    }
    return true;
#endif
  }

  ConnectorInstall install{HookLibrary::Real};
  int keyboard = 0;
};

}  // namespace torva::test
