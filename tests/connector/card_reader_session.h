// A session on a simulated keyboard with a card reader (product 0x2031,
// end-marked answers) through the product's hook library, opened for each
// test and closed after it; Reads return their entry as text, or their
// result code as a number.
//
// The connector binds the recording double, which hands the calls on to the
// product's library (ProductHook), so that a test can wait for what a Read
// has done by the double's counts: setupHook once the Read has begun (an
// Interrupt from then on ends it), uninstallHook once its wait has ended.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/connector_install.h"
#include "support/hook_double.h"
#include "support/product_hook.h"
#include "support/simulated_machine.h"

namespace torva::test {

class CardReaderSession : public SimulatedMachine {
 protected:
  void SetUp() override {
    keyboard = winsim_keyboard_plug(kVendor, 0x2031, kReportLength);
    ASSERT_TRUE(install.Loaded());
    ASSERT_TRUE(hook.Loaded());
    ASSERT_TRUE(product.Ready());
    ASSERT_EQ(install.api.Open("TORVA\\5F9\\2031"), 1);
  }
  void TearDown() override { install.api.Close(); }

  std::string ReadText(unsigned timeoutMs) {
    std::vector<char> buffer(2048);
    const int received = install.api.Read(buffer.data(), static_cast<int>(buffer.size()), timeoutMs);
    return received > 0 ? std::string(buffer.data(), static_cast<size_t>(received)) : std::to_string(received);
  }

  // How often the hook library's entry point was called so far.
  int Calls(HookEntry entry) const { return hook.Calls(entry); }
  // Whether `entry` was called more than `calls` times (taken with Calls()),
  // waited for up to ten seconds.
  bool CalledSince(HookEntry entry, int calls) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (hook.Calls(entry) <= calls) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Sleep(1);
    }
    return true;
  }
  // Whether a Read begun after `arms` was taken (Calls(kSetupHook)) has
  // come to setupHook, waited for up to ten seconds: it is past its start,
  // so an Interrupt ends it, and the library is armed a moment later.
  bool ArmedSince(int arms) const { return CalledSince(kSetupHook, arms); }

  ConnectorInstall install{HookLibrary::Recording};
  HookDouble hook{install};
  ProductHook product{hook.Control()};
  int keyboard = 0;
};

}  // namespace torva::test
