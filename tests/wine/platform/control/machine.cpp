// winsim_reset on Windows, and the control functions this platform cannot
// give, each with a result a test can tell from a real one (see README.md).
#include "control/debug_capture.h"
#include "control/last_error_kept.h"
#include "control/process_counts.h"
#include "control/registry_control.h"
#include "control/simulated_bus_link.h"
#include "control/system_set_up.h"
#include "winsim/control.h"

extern "C" int winsim_reset(void) {
  const torva::wine::LastErrorKept kept;
  torva::wine::InstallDebugCapture();
  if (const torva::wine::BusEntries *bus = torva::wine::Bus()) bus->reset();
  torva::wine::DeleteRegistryWrites();
  torva::wine::ClearDebugCapture();
  torva::wine::SetUpSystemServicesOnce();
  torva::wine::TakeCountBaselines();
  return 1;
}

// MessageBoxA is the system's: it shows a real box (which no one clicks
// under a test). Nothing records it.
extern "C" int winsim_message_boxes(char *buffer, unsigned capacity) {
  if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
  return -1;
}

// What reached the focused application is the system's business here; no
// window of the test holds the focus.
extern "C" int winsim_focused_text(char *buffer, unsigned capacity) {
  if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
  return -1;
}

// The system directory is the prefix's own and cannot be chosen; asking for
// the machine's own (NULL or "") changes nothing and succeeds.
extern "C" int winsim_set_system_directory(const char *path) { return path == nullptr || *path == '\0' ? 1 : 0; }

// The Caps Lock state is the system's; a test presses the key with
// winsim_key_event(VK_CAPITAL, ...) instead.
extern "C" int winsim_set_caps_lock(int) { return 0; }
