// A fresh simulated machine for one test: winsim reset before and after (the
// Windows test platform's reset under Wine), so that no device, registry
// value or injected failure leaks from one test into the next.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "winsim/control.h"

namespace torva::test {

class SimulatedMachine : public ::testing::Test {
 protected:
  SimulatedMachine() {
#ifdef _WIN32
    // GoogleTest on Windows starts a thread of its own, with handles, the
    // first time a thread uses its per-thread state (a trace, a skip, a
    // failure), and keeps it as long as that thread lives. Started here, it
    // is in every count baseline the test takes.
    { SCOPED_TRACE("a simulated machine"); }
#endif
    winsim_reset();
  }
  ~SimulatedMachine() override { winsim_reset(); }
};

// Whether winsim_fail and winsim_delay reach the named platform call: on
// winsim every call they know; under Wine only the simulated HID and SetupDi
// calls, the others being the system's own.
inline bool Injectable(const char *function) {
#ifdef _WIN32
  return winsim_fail(function, 0) == 1;
#else
  (void)function;
  return true;  // an unknown name fails the test where it is armed
#endif
}

// winsim_calls where the platform counts the named call: on winsim every
// call it knows; under Wine only the simulated HID and SetupDi calls (-1 for
// the others), so only a test that can fail or delay that call
// (TORVA_SKIP_UNLESS_INJECTABLE) waits on its count.
inline long CallsSoFar(const char *function) { return winsim_calls(function); }

// Skips the rest of a test that needs the named call to fail or be slow where
// it cannot be made to.
#define TORVA_SKIP_UNLESS_INJECTABLE(function)                                                        \
  do {                                                                                                \
    if (!::torva::test::Injectable(function))                                                         \
      GTEST_SKIP() << (function) << " is the system's own call here and cannot be failed or delayed"; \
  } while (false)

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
