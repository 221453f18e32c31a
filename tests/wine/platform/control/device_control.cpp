// The control API of the simulated HID bus (winsim/control.h) on Windows:
// the bus in our hid.dll changes first, then the broadcasts go out, outside
// any lock of the bus, since the windows that hear them search it.
#include "control/device_broadcasts.h"
#include "control/last_error_kept.h"
#include "control/simulated_bus_link.h"
#include "winsim/control.h"

namespace {

using torva::wine::Bus;

// Size in bytes of the stack buffers the bus writes a device path into; each call hands over the
// size with the buffer.
constexpr unsigned kPathCapacity = 1024;

// The three plug functions end here. The bus answers with a device id and writes the device's path
// into the buffer, and the broadcast names the device by that path. A result of 0 means no device,
// whether the bus is absent or turned the request down.
int Plug(unsigned vendorId, unsigned productId, unsigned featureReportLength, const char *path, bool keyboard) {
  const torva::wine::BusEntries *bus = Bus();
  if (bus == nullptr) return 0;
  char devicePath[kPathCapacity];
  const int device =
      bus->plug(vendorId, productId, featureReportLength, path, keyboard ? 1 : 0, devicePath, sizeof devicePath);
  // The buffer starts uninitialised, so it is read only after a nonzero id.
  if (device != 0) torva::wine::BroadcastArrival(devicePath);
  return device;
}

}  // namespace

extern "C" int winsim_plug(unsigned vendorId, unsigned productId, unsigned featureReportLength) {
  // Declared first so that it is destroyed last: the error is put back after the bus and the
  // broadcasts have made their system calls.
  const torva::wine::LastErrorKept kept;
  return Plug(vendorId, productId, featureReportLength, nullptr, false);
}

extern "C" int winsim_plug_with_path(unsigned vendorId, unsigned productId, unsigned featureReportLength,
                                     const char *path) {
  const torva::wine::LastErrorKept kept;
  // An empty path is refused like a null one, since null is how winsim_plug tells the bus that no
  // path was asked for.
  if (path == nullptr || *path == '\0') return 0;
  return Plug(vendorId, productId, featureReportLength, path, false);
}

extern "C" int winsim_unplug(int device) {
  const torva::wine::LastErrorKept kept;
  const torva::wine::BusEntries *bus = Bus();
  char devicePath[kPathCapacity];
  // The null test must come first. An id the bus turns down ends here with 0 and no broadcast.
  if (bus == nullptr || bus->unplug(device, devicePath, sizeof devicePath) == 0) return 0;
  torva::wine::BroadcastRemoval(devicePath);
  return 1;
}

extern "C" int winsim_feature_push(int device, const unsigned char *report, unsigned length) {
  const torva::wine::LastErrorKept kept;
  // Asking twice is cheap and cannot disagree: Bus() links once and then returns the same pointer.
  return Bus() != nullptr ? Bus()->featurePush(device, report, length) : 0;
}

extern "C" int winsim_feature_push_failure(int device) {
  const torva::wine::LastErrorKept kept;
  return Bus() != nullptr ? Bus()->featurePushFailure(device) : 0;
}

extern "C" int winsim_feature_sent(int device, unsigned char *buffer, unsigned capacity) {
  const torva::wine::LastErrorKept kept;
  return Bus() != nullptr ? Bus()->featureSent(device, buffer, capacity) : 0;
}

extern "C" int winsim_keyboard_plug(unsigned vendorId, unsigned productId, unsigned featureReportLength) {
  const torva::wine::LastErrorKept kept;
  if (featureReportLength < 2) return 0;  // a command needs room for a payload byte
  return Plug(vendorId, productId, featureReportLength, nullptr, true);
}

extern "C" int winsim_keyboard_reply(int device, const unsigned char *command, unsigned commandLength,
                                     const unsigned char *reply, unsigned replyLength) {
  const torva::wine::LastErrorKept kept;
  return Bus() != nullptr ? Bus()->keyboardReply(device, command, commandLength, reply, replyLength) : 0;
}

extern "C" int winsim_fail(const char *function, int count) {
  const torva::wine::LastErrorKept kept;
  return Bus() != nullptr ? Bus()->fail(function, count) : 0;
}

extern "C" int winsim_delay(const char *function, int count, unsigned milliseconds) {
  const torva::wine::LastErrorKept kept;
  return Bus() != nullptr ? Bus()->delay(function, count, milliseconds) : 0;
}

// Needs no bus, so it does not depend on which hid.dll the process loaded.
extern "C" int winsim_device_event(unsigned eventCode, unsigned deviceType) {
  const torva::wine::LastErrorKept kept;
  return torva::wine::BroadcastDeviceEvent(eventCode, deviceType) ? 1 : 0;
}
