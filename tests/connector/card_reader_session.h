// A session on a simulated keyboard with a card reader (product 0x2031,
// end-marked answers) through the product's hook library, opened for each
// test and closed after it; Reads return their entry as text, or their
// result code as a number.
#pragma once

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

  ConnectorInstall install{HookLibrary::Real};
  int keyboard = 0;
};

}  // namespace torva::test
