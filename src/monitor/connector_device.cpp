#include "monitor/connector_device.h"

#include "monitor/device_monitor.h"
#include "trace/trace_points.h"

namespace torva {

ListenerRegistration::~ListenerRegistration() { SetListener(nullptr); }

int32_t ConnectorDevice::Open(int32_t wantedVendorId, int32_t wantedProductId, std::unique_lock<Mutex> &supervising) {
  SetListener(this);
  StartMonitor();  // returns once the monitor listens
  supervising = std::unique_lock<Mutex>(supervisionLock);
  const int32_t found = HidFeatureDevice::Search(wantedVendorId, wantedProductId);
  disconnected.store(found == 0 ? 1 : 0);
  return found != 0 ? 1 : 0;
}

void ConnectorDevice::Close() {
  disconnected.store(1);
  StopMonitor();
  HidFeatureDevice::Close();
}

int32_t ConnectorDevice::Write(const void *data, int32_t length) {
  if (!IsOpened()) return -1;
  return HidFeatureDevice::Write(data, length);
}

int32_t ConnectorDevice::Read(unsigned char *buffer, uint32_t capacity) {
  if (!IsOpened()) return -1;
  return HidFeatureDevice::Read(buffer, capacity);
}

int32_t ConnectorDevice::OnArrival() {
  const trace::SupervisorTrace traced("arrival", opened);
  {
    std::lock_guard<Mutex> supervising(supervisionLock);
    if (disconnected.load() == 0) return 0;
    if (opened.load() != 0) return 1;
    const int32_t wantedVendorId = vendorId.load();
    const int32_t wantedProductId = productId.load();
    if (wantedProductId == 0 || wantedVendorId == 0) return 1;
    const int32_t found = HidFeatureDevice::Search(wantedVendorId, wantedProductId);
    disconnected.store(found == 0 ? 1 : 0);
    if (found == 0) return 1;
  }
  notify_(1);  // once the keyboard is open again
  return 1;
}

int32_t ConnectorDevice::OnRemove(int32_t reason) {
  const trace::SupervisorTrace traced(reason == 2 ? "suspend" : "removal", opened);
  {
    std::lock_guard<Mutex> supervising(supervisionLock);
    if (opened.load() != 1) return 1;
    const int32_t keptVendorId = vendorId.load();
    const int32_t keptProductId = productId.load();
    if (keptProductId == 0 || keptVendorId == 0) return 1;
    if (reason == 1) {
      // Some HID interface went: is it ours? The search replaces the held
      // handle when it finds the keyboard again.
      const int32_t found = HidFeatureDevice::Search(keptVendorId, keptProductId);
      disconnected.store(found == 0 ? 1 : 0);
      if (found != 0) return 0;
    }
    opened.store(0);
    disconnected.store(1);
    OutputDebugStringA("Check handle attribute : FAIL, device is removed.\n");
    HidFeatureDevice::Close();
    vendorId.store(keptVendorId);  // kept, so that its return is recognised
    productId.store(keptProductId);
  }
  notify_(0);  // once the handle is closed and the object marked lost
  return 1;
}

}  // namespace torva
