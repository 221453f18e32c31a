#include "monitor/device_monitor.h"

#include <atomic>

namespace torva {
namespace {
std::atomic<DeviceChangeListener *> listener{nullptr};
}  // namespace

void SetListener(DeviceChangeListener *newListener) { listener.store(newListener); }
DeviceChangeListener *CurrentListener() { return listener.load(); }
void StartMonitor() {}
void StopMonitor() {}

}  // namespace torva
