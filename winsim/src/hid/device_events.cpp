#include "hid/device_events.h"

#include <mutex>
#include <vector>

namespace winsim::hid {
namespace {

struct Observers {
  std::mutex lock;
  std::vector<DeviceEventObserver> list;
};

Observers &State() {
  static Observers *observers = new Observers;  // outlives every static destructor
  return *observers;
}

}  // namespace

bool AddDeviceEventObserver(DeviceEventObserver observer) {
  Observers &observers = State();
  std::lock_guard<std::mutex> guard(observers.lock);
  observers.list.push_back(observer);
  return true;
}

void NotifyDeviceEvent(DeviceEvent event, const char *devicePath) {
  std::vector<DeviceEventObserver> copy;
  {
    Observers &observers = State();
    std::lock_guard<std::mutex> guard(observers.lock);
    copy = observers.list;
  }
  for (DeviceEventObserver observer : copy) observer(event, devicePath);
}

}  // namespace winsim::hid
