#include "hid/device_events.h"

#include "observer_list.h"

namespace winsim::hid {
namespace {

ObserverList<DeviceEventObserver> &Observers() {
  static auto *observers = new ObserverList<DeviceEventObserver>;  // outlives every static destructor
  return *observers;
}

}  // namespace

bool AddDeviceEventObserver(DeviceEventObserver observer) {
  Observers().Add(observer);
  return true;
}

void NotifyDeviceEvent(DeviceEvent event, const char *devicePath) { Observers().CallAll(event, devicePath); }

}  // namespace winsim::hid
