// What the device monitor tells its one listener, always on the monitor
// thread. Results are ignored by the monitor.
#pragma once

#include <cstdint>

namespace torva {

class DeviceChangeListener {
 public:
  // A HID interface arrived after a removal or suspend was reported, or the
  // system resumed.
  virtual int32_t OnArrival() = 0;
  // reason 1: a HID interface was removed; 2: the system is suspending.
  virtual int32_t OnRemove(int32_t reason) = 0;

 protected:
  ~DeviceChangeListener() = default;
};

}  // namespace torva
