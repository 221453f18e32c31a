#include "monitor/connector_device.h"

#include "monitor/device_monitor.h"

namespace torva {

ListenerRegistration::~ListenerRegistration() { SetListener(nullptr); }

int32_t ConnectorDevice::Open(int32_t wantedVendorId, int32_t wantedProductId) {
  SetListener(this);
  StartMonitor();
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

// Connection supervision (searching again on removal and arrival, and the
// trampoline calls) comes with the device monitor; until then the monitor
// never calls these.
int32_t ConnectorDevice::OnArrival() { return 0; }
int32_t ConnectorDevice::OnRemove(int32_t /*reason*/) { return 1; }

}  // namespace torva
