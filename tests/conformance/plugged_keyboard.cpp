// The interfaces of conformance_device_test: one keyboard plugged through
// the control API on a machine reset before and after.
#include "conformance/conformance_support.h"
#include "support/simulated_machine.h"
#include "winsim/control.h"

namespace torva::conformance {

void PlugTestInterfaces() {
  winsim_reset();
  winsim_keyboard_plug(test::kVendor, test::kProduct, test::kReportLength);
}
void UnplugTestInterfaces() { winsim_reset(); }
TestKeyboard PluggedTestKeyboard() { return TestKeyboard{true, test::kVendor, test::kProduct, test::kReportLength}; }

}  // namespace torva::conformance
