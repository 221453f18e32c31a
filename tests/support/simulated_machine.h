// A fresh simulated machine for one test (Linux): winsim reset before and
// after, so that no device, registry value or injected failure leaks from one
// test into the next.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "winsim/control.h"

namespace torva::test {

class SimulatedMachine : public ::testing::Test {
 protected:
  SimulatedMachine() { winsim_reset(); }
  ~SimulatedMachine() override { winsim_reset(); }
};

// The whole of what a control API reader gives (winsim_focused_text,
// winsim_debug_output, winsim_message_boxes), however long.
inline std::string WholeText(int (*read)(char *buffer, unsigned capacity)) {
  std::string text(static_cast<size_t>(read(nullptr, 0)), '\0');
  read(&text[0], static_cast<unsigned>(text.size() + 1));
  return text;
}
inline std::string FocusedText() { return WholeText(&winsim_focused_text); }
inline std::string DebugOutput() { return WholeText(&winsim_debug_output); }
inline std::string MessageBoxes() { return WholeText(&winsim_message_boxes); }

// The default keyboard of the tests: vendor 0x5F9, product 0x2030, reports of
// 9 bytes.
constexpr unsigned kVendor = 0x5F9;
constexpr unsigned kProduct = 0x2030;
constexpr unsigned kReportLength = 9;
constexpr const char *kKeyboardName = "TORVA\\05F9\\2030";

}  // namespace torva::test
