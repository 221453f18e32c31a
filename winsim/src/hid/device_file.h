// An open HID device interface: the kernel object behind the handle that
// CreateFileA gives for a device path. It keeps naming its device after the
// device is unplugged; calls on it then fail with ERROR_DEVICE_NOT_CONNECTED.
// CloseHandle releases it like any other handle.
#pragma once

#include <memory>

#include "handles.h"
#include "winsim/core/device_bus.h"

namespace winsim::hid {

class DeviceFile : public Object {
 public:
  explicit DeviceFile(std::shared_ptr<core::SimulatedDevice> opened) : device(std::move(opened)) {}
  const std::shared_ptr<core::SimulatedDevice> device;
};

}  // namespace winsim::hid
