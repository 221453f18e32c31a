// A fresh simulated machine for one test (Linux): winsim reset before and
// after, so that no device, registry value or injected failure leaks from one
// test into the next.
#pragma once

#include <gtest/gtest.h>

#include "winsim/control.h"

namespace torva::test {

class SimulatedMachine : public ::testing::Test {
 protected:
  SimulatedMachine() { winsim_reset(); }
  ~SimulatedMachine() override { winsim_reset(); }
};

// The default keyboard of the tests: vendor 0x5F9, product 0x2030, reports of
// 9 bytes.
constexpr unsigned kVendor = 0x5F9;
constexpr unsigned kProduct = 0x2030;
constexpr unsigned kReportLength = 9;
constexpr const char *kKeyboardName = "TORVA\\05F9\\2030";

}  // namespace torva::test
