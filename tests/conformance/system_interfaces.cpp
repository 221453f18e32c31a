// The interfaces of conformance_test: the system's own. Over winsim that is
// none; under Wine, whatever Wine's own HID bus lists.
#include "conformance/conformance_support.h"

namespace torva::conformance {

void PlugTestInterfaces() {}
void UnplugTestInterfaces() {}
TestKeyboard PluggedTestKeyboard() { return TestKeyboard{false, 0, 0, 0}; }

}  // namespace torva::conformance
