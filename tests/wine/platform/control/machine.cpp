// winsim_reset on Windows, and the control functions this platform cannot
// give, each with a result a test can tell from a real one (see README.md).
#include <string>

#include "control/debug_capture.h"
#include "control/focused_application.h"
#include "control/process_counts.h"
#include "control/registry_control.h"
#include "control/simulated_bus_link.h"
#include "control/system_set_up.h"
#include "control/typing.h"
#include "winsim/control.h"
#include "winsim/core/last_error_kept.h"
#include "winsim/core/typing_clock.h"

extern "C" int winsim_reset(void) {
  const winsim::core::LastErrorKept kept;
  torva::wine::InstallDebugCapture();
  if (const torva::wine::BusEntries *bus = torva::wine::Bus()) bus->reset();
  torva::wine::DeleteRegistryWrites();
  torva::wine::ClearDebugCapture();
  torva::wine::SetUpSystemServicesOnce();
  torva::wine::TurnCapsLockOff();
  winsim::core::ResetTickGranularity();
  torva::wine::ResetFocusedApplication();
  torva::wine::TakeCountBaselines();
  return 1;
}

// MessageBoxA is the system's: it shows a real box (which no one clicks
// under a test). Nothing records it.
extern "C" int winsim_message_boxes(char *buffer, unsigned capacity) {
  if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
  return -1;
}

// What reached the test's own focused application (focused_application.h).
// Its window takes the foreground at the reset and before each typing, so
// the keys typed meanwhile by another program of the prefix may reach it too.
extern "C" int winsim_focused_text(char *buffer, unsigned capacity) {
  const winsim::core::LastErrorKept kept;
  if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
  if (!torva::wine::FocusedApplicationRuns()) return -1;
  const std::string text = torva::wine::FocusedText();
  if (buffer != nullptr && capacity > 0) {
    const std::size_t copied = text.size() < capacity - 1 ? text.size() : capacity - 1;
    text.copy(buffer, copied);
    buffer[copied] = '\0';
  }
  return static_cast<int>(text.size());
}

// The system directory is the prefix's own and cannot be chosen; asking for
// the machine's own (NULL or "") changes nothing and succeeds.
extern "C" int winsim_set_system_directory(const char *path) { return path == nullptr || *path == '\0' ? 1 : 0; }

// The Caps Lock state is the system's; a test presses the key with
// winsim_key_event(VK_CAPITAL, ...) instead.
extern "C" int winsim_set_caps_lock(int) { return 0; }
