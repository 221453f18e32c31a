// The control API of the simulated HID bus (winsim/control.h).
#include "hid/device_world.h"
#include "winsim/control.h"

namespace {

constexpr unsigned kMaxUsbId = 0xFFFF;
constexpr unsigned kMaxReportLength = 0xFFFF;

int Plug(unsigned vendorId, unsigned productId, unsigned featureReportLength, const char *path, bool keyboard) {
  if (vendorId > kMaxUsbId || productId > kMaxUsbId || featureReportLength > kMaxReportLength) return 0;
  winsim::hid::DeviceDescription description;
  description.vendorId = static_cast<USHORT>(vendorId);
  description.productId = static_cast<USHORT>(productId);
  description.featureReportLength = static_cast<USHORT>(featureReportLength);
  if (path != nullptr) description.path = path;
  description.keyboard = keyboard;
  return winsim::hid::PlugDevice(description);
}

}  // namespace

extern "C" int winsim_plug(unsigned vendorId, unsigned productId, unsigned featureReportLength) {
  return Plug(vendorId, productId, featureReportLength, nullptr, false);
}

extern "C" int winsim_plug_with_path(unsigned vendorId, unsigned productId, unsigned featureReportLength,
                                     const char *path) {
  if (path == nullptr || *path == '\0') return 0;
  return Plug(vendorId, productId, featureReportLength, path, false);
}

extern "C" int winsim_unplug(int device) { return winsim::hid::UnplugDevice(device) ? 1 : 0; }

extern "C" int winsim_feature_push(int device, const unsigned char *report, unsigned length) {
  return winsim::hid::PushFeatureAnswer(device, report, length) ? 1 : 0;
}

extern "C" int winsim_feature_push_failure(int device) { return winsim::hid::PushFeatureFailure(device) ? 1 : 0; }

extern "C" int winsim_feature_sent(int device, unsigned char *buffer, unsigned capacity) {
  return winsim::hid::CopySentReports(device, buffer, capacity);
}

extern "C" int winsim_feature_dropped(int device, unsigned char *buffer, unsigned capacity) {
  return winsim::hid::CopyDroppedReports(device, buffer, capacity);
}

extern "C" int winsim_keyboard_plug(unsigned vendorId, unsigned productId, unsigned featureReportLength) {
  if (featureReportLength < 2) return 0;  // a command needs room for a payload byte
  return Plug(vendorId, productId, featureReportLength, nullptr, true);
}

extern "C" int winsim_keyboard_reply(int device, const unsigned char *command, unsigned commandLength,
                                     const unsigned char *reply, unsigned replyLength) {
  return winsim::hid::TeachKeyboard(device, command, commandLength, reply, replyLength) ? 1 : 0;
}
