// The control API (winsim/control.h) of the device world: plugging and
// unplugging HID interfaces, their feature-report scripts and records, the
// keyboard's replies, failure and delay injection, and the device and power
// broadcasts. The bus changes first, then the broadcasts go out, outside
// every lock of the bus, since the windows that hear them search it. Every
// call leaves the caller's last error as it was.
#include <string>

#include "winsim/control.h"
#include "winsim/core/broadcasts.h"
#include "winsim/core/last_error_kept.h"
#include "winsim/core/platform.h"

namespace {

using winsim::core::BusControl;
using winsim::core::ControlledBus;
using winsim::core::LastErrorKept;

// IDs and lengths are 16-bit on the bus.
bool FitsTheBus(unsigned vendorId, unsigned productId, unsigned featureReportLength) {
  // Checked on the full unsigned values, before Plug narrows them: cast to USHORT, 0x10000 would
  // turn into 0 and pass for a valid number.
  constexpr unsigned kMax = 0xFFFF;
  return vendorId <= kMax && productId <= kMax && featureReportLength <= kMax;
}

// The common path of the three plug calls. It does not keep the last error itself, so each caller
// must hold a LastErrorKept around it.
int Plug(unsigned vendorId, unsigned productId, unsigned featureReportLength, const char *path, bool keyboard) {
  BusControl *bus = ControlledBus();
  if (bus == nullptr || !FitsTheBus(vendorId, productId, featureReportLength)) return 0;
  winsim::core::DeviceDescription description;
  description.vendorId = static_cast<USHORT>(vendorId);
  description.productId = static_cast<USHORT>(productId);
  description.featureReportLength = static_cast<USHORT>(featureReportLength);
  if (path != nullptr) description.path = path;
  description.keyboard = keyboard;
  std::string devicePath;
  const int device = bus->Plug(description, &devicePath);
  // Announces the path the bus reported, which covers a name it chose itself; a refused device
  // gets no broadcast.
  if (device != 0) winsim::core::BroadcastArrival(devicePath);
  return device;
}

}  // namespace

extern "C" int winsim_plug(unsigned vendorId, unsigned productId, unsigned featureReportLength) {
  // Declared first so that it is destroyed last, after the plugging and its broadcast have made
  // their own system calls.
  const LastErrorKept kept;
  return Plug(vendorId, productId, featureReportLength, nullptr, false);
}

extern "C" int winsim_plug_with_path(unsigned vendorId, unsigned productId, unsigned featureReportLength,
                                     const char *path) {
  const LastErrorKept kept;
  // An empty path would reach the bus as a request to choose a name, so it is refused here along
  // with null.
  if (path == nullptr || *path == '\0') return 0;
  return Plug(vendorId, productId, featureReportLength, path, false);
}

extern "C" int winsim_keyboard_plug(unsigned vendorId, unsigned productId, unsigned featureReportLength) {
  const LastErrorKept kept;
  // The length includes the report-ID byte. At 1 the payload size in KeyboardModel would be 0, and
  // the loop in Frame would never advance for a non-empty reply.
  if (featureReportLength < 2) return 0;  // a command needs room for a payload byte
  return Plug(vendorId, productId, featureReportLength, nullptr, true);
}

extern "C" int winsim_unplug(int device) {
  const LastErrorKept kept;
  BusControl *bus = ControlledBus();
  std::string devicePath;
  // The path has to come from Unplug, as the caller knows just the id. An unknown or already
  // unplugged id ends here, so a second unplug broadcasts nothing.
  if (bus == nullptr || !bus->Unplug(device, &devicePath)) return 0;
  winsim::core::BroadcastRemoval(devicePath);
  return 1;
}

extern "C" int winsim_feature_push(int device, const unsigned char *report, unsigned length) {
  const LastErrorKept kept;
  BusControl *bus = ControlledBus();
  return bus != nullptr && bus->PushFeatureAnswer(device, report, length) ? 1 : 0;
}

extern "C" int winsim_feature_push_failure(int device) {
  const LastErrorKept kept;
  BusControl *bus = ControlledBus();
  return bus != nullptr && bus->PushFeatureFailure(device) ? 1 : 0;
}

extern "C" int winsim_feature_sent(int device, unsigned char *buffer, unsigned capacity) {
  const LastErrorKept kept;
  BusControl *bus = ControlledBus();
  // The bus's own result is handed on unchanged, not reduced to 0 or 1 as in the push calls.
  return bus != nullptr ? bus->CopySentReports(device, buffer, capacity) : 0;
}

extern "C" int winsim_feature_dropped(int device, unsigned char *buffer, unsigned capacity) {
  const LastErrorKept kept;
  BusControl *bus = ControlledBus();
  return bus != nullptr ? bus->CopyDroppedReports(device, buffer, capacity) : 0;
}

extern "C" int winsim_keyboard_reply(int device, const unsigned char *command, unsigned commandLength,
                                     const unsigned char *reply, unsigned replyLength) {
  const LastErrorKept kept;
  BusControl *bus = ControlledBus();
  return bus != nullptr && bus->TeachKeyboard(device, command, commandLength, reply, replyLength) ? 1 : 0;
}

extern "C" int winsim_fail(const char *function, int count) {
  const LastErrorKept kept;
  winsim::core::FaultControl *faults = winsim::core::ControlledFaults();
  // A count of 0 takes this same path and clears what was armed.
  return faults != nullptr && faults->ArmFailures(function, count) ? 1 : 0;
}

extern "C" int winsim_delay(const char *function, int count, unsigned milliseconds) {
  const LastErrorKept kept;
  winsim::core::FaultControl *faults = winsim::core::ControlledFaults();
  return faults != nullptr && faults->ArmDelays(function, count, milliseconds) ? 1 : 0;
}

extern "C" long winsim_calls(const char *function) {
  const LastErrorKept kept;
  winsim::core::FaultControl *faults = winsim::core::ControlledFaults();
  // The fallback is -1, since 0 is a real count: that of a function not called since the last
  // reset.
  return faults != nullptr ? faults->CallCount(function) : -1;
}

extern "C" int winsim_device_event(unsigned eventCode, unsigned deviceType) {
  const LastErrorKept kept;
  return winsim::core::BroadcastDeviceEvent(eventCode, deviceType) ? 1 : 0;
}

// Needs no bus: it just sends the broadcast, so the result is 1 in every case.
extern "C" int winsim_suspend(void) {
  const LastErrorKept kept;
  winsim::core::BroadcastSuspend();
  return 1;
}

extern "C" int winsim_resume(void) {
  const LastErrorKept kept;
  winsim::core::BroadcastResume();
  return 1;
}

extern "C" int winsim_power_event(unsigned powerEvent) {
  const LastErrorKept kept;
  // Unlike suspend and resume, this can give 0: the result follows what BroadcastPowerEvent
  // returns.
  return winsim::core::BroadcastPowerEvent(powerEvent) ? 1 : 0;
}
