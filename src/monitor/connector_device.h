// The library's one device object: the HID feature-report device that is at
// the same time the device monitor's listener. Its Open installs it as the
// listener, starts the monitor and searches for the keyboard; Close stops the
// monitor and closes the device; Write and Read refuse with -1 while no
// keyboard is open.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "device/hid_feature_device.h"
#include "monitor/device_change_listener.h"
#include "platform/locks.h"

namespace torva {

// Tells the session that the open keyboard was lost (kind 0) or is back
// (kind 1), on the monitor's thread once the handle is closed or open again.
using AttachNotifier = void (*)(int kind);

// Clears the monitor's listener when the device object is destroyed at unload.
class ListenerRegistration {
 public:
  virtual ~ListenerRegistration();
};

class ConnectorDevice : public HidFeatureDevice, public DeviceChangeListener {
 public:
  explicit ConnectorDevice(AttachNotifier notify) : notify_(notify) {}

  // Returns with `supervising` holding the supervision lock, which the
  // caller lets go once the session it opens is complete: a loss heard
  // meanwhile is handled after that, never half-way through it.
  int32_t Open(int32_t wantedVendorId, int32_t wantedProductId, std::unique_lock<Mutex> &supervising);
  void Close() override;
  int32_t Write(const void *data, int32_t length) override;
  int32_t Read(unsigned char *buffer, uint32_t capacity) override;

  int32_t OnArrival() override;
  int32_t OnRemove(int32_t reason) override;

  bool IsDisconnected() const { return disconnected.load() != 0; }

 private:
  // Held from Open's search to the end of the session's Open, and by each
  // listener call while it decides and searches (never while it tells the
  // session), so that a removal heard while Open is under way is judged
  // once the session is open, not dropped because the keyboard is not open
  // yet, nor acted on while the session is half built.
  Mutex supervisionLock;
  const AttachNotifier notify_;
  std::atomic<int32_t> disconnected{0};
  ListenerRegistration registration;
};

}  // namespace torva
