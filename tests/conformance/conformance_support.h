// What the conformance cases share: the HID interface class, windows and
// message queues made as the connector makes them, and the interfaces a
// program runs its SetupDi and HidD cases over.
#pragma once

#include <string>

#include "platform/win32.h"

namespace torva::conformance {

// GUID_DEVINTERFACE_HID, which HidD_GetHidGuid gives.
constexpr GUID kHidClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
// Another interface class (disk drives), which no HID interface belongs to.
constexpr GUID kOtherClass = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

bool SameGuid(const GUID &left, const GUID &right);

// A hidden top-level window of the "STATIC" class on the calling thread, as
// the device monitor makes it; null when the system refuses one.
HWND CreateStaticWindow(const char *title);

// Makes sure the calling thread has a message queue.
void EnsureMessageQueue();

// Takes whatever the calling thread's queue holds.
void DrainMessageQueue();

// Retrieves and dispatches the calling thread's messages with GetMessageA
// until WM_QUIT, as the connector's threads do.
void RunMessageLoop();

// Whether the calling thread is inside RunMessageLoop's GetMessageA now: a
// hook or a sent message handled there sees true, a dispatched one false.
bool InsideMessageRetrieval();

std::string LowerCase(std::string text);

// The interfaces a program's SetupDi and HidD cases run over, one source per
// program: a keyboard plugged through the control API (PlugTestInterfaces
// plugs it, UnplugTestInterfaces resets the machine), or the system's own
// interfaces, whatever they are (both do nothing).
void PlugTestInterfaces();
void UnplugTestInterfaces();
// The keyboard PlugTestInterfaces plugged, if it plugged one: then at least
// its interface is listed.
struct TestKeyboard {
  bool plugged;
  unsigned vendorId;
  unsigned productId;
  unsigned featureReportLength;
};
TestKeyboard PluggedTestKeyboard();

// On Windows: true when `module` is the system's own DLL, not the test
// platform's simulated one (which has the export `marker`). Always false over
// winsim.
bool SystemModule(const char *module, const char *marker);

}  // namespace torva::conformance
