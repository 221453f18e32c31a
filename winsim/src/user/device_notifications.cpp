// Device-interface notifications: RegisterDeviceNotificationA records which
// window hears about which interface class, and the device-change broadcasts
// for an interface are sent to the windows registered for its class.
#include <cstring>
#include <mutex>
#include <vector>

#include "faults.h"
#include "handles.h"
#include "user/window_table.h"
#include "winsim/control.h"
#include "winsim/core/platform.h"

namespace winsim {
namespace {

// One registration; its handle is a handle-table entry.
class DeviceNotification : public Object {
 public:
  DeviceNotification(HWND recipient, const GUID &interfaceClass, bool allClasses)
      : recipient_(recipient), interfaceClass_(interfaceClass), allClasses_(allClasses) {}
  bool IsKernelHandle() const override { return false; }  // UnregisterDeviceNotification releases it
  HWND Recipient() const { return recipient_; }
  bool Covers(const GUID &interfaceClass) const {
    return allClasses_ || std::memcmp(&interfaceClass_, &interfaceClass, sizeof(GUID)) == 0;
  }

 private:
  const HWND recipient_;
  const GUID interfaceClass_;
  const bool allClasses_;
};

struct Registrations {
  std::mutex lock;
  std::vector<std::pair<HDEVNOTIFY, std::shared_ptr<DeviceNotification>>> inOrder;
  int made = 0;  // registrations since the process started; never goes down
};

Registrations &State() {
  static auto *registrations = new Registrations;  // outlives every static destructor
  return *registrations;
}

// The windows registered for the class, each once, in registration order.
std::vector<HWND> RecipientsFor(const GUID &interfaceClass) {
  std::vector<HWND> recipients;
  Registrations &registrations = State();
  std::lock_guard<std::mutex> guard(registrations.lock);
  for (const auto &entry : registrations.inOrder) {
    if (!entry.second->Covers(interfaceClass)) continue;
    bool listed = false;
    for (HWND recipient : recipients) listed = listed || recipient == entry.second->Recipient();
    if (!listed) recipients.push_back(entry.second->Recipient());
  }
  return recipients;
}

HDEVNOTIFY Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

}  // namespace winsim

namespace winsim::core {

// The windows registered for the record's interface class, each once, in
// registration order.
void SendToInterfaceListeners(WPARAM event, const DEV_BROADCAST_DEVICEINTERFACE_A &broadcast) {
  for (HWND recipient : RecipientsFor(broadcast.dbcc_classguid)) {
    if (LookupWindow(recipient)) {
      SendMessageA(recipient, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&broadcast));
    }
  }
}

}  // namespace winsim::core

extern "C" HDEVNOTIFY WINAPI RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) {
  if (winsim::ShouldFail("RegisterDeviceNotificationA")) return winsim::Fail(ERROR_NOT_ENOUGH_MEMORY);
  // Windows only: service handles are not modelled.
  const DWORD known = DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES;
  if ((flags & ~known) != 0) return winsim::Fail(ERROR_INVALID_PARAMETER);
  HWND window = static_cast<HWND>(recipient);
  if (!winsim::LookupWindow(window)) return winsim::Fail(ERROR_INVALID_WINDOW_HANDLE);
  // Only device-interface filters are modelled.
  const auto *header = static_cast<const DEV_BROADCAST_HDR *>(filter);
  if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
      header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_A)) {
    return winsim::Fail(ERROR_INVALID_DATA);
  }
  const auto *deviceInterface = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A *>(filter);
  auto notification = std::make_shared<winsim::DeviceNotification>(window, deviceInterface->dbcc_classguid,
                                                                   (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0);
  HDEVNOTIFY handle = winsim::InsertHandle(notification);
  winsim::Registrations &registrations = winsim::State();
  std::lock_guard<std::mutex> guard(registrations.lock);
  registrations.inOrder.emplace_back(handle, std::move(notification));
  registrations.made += 1;
  return handle;
}

extern "C" BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY handle) {
  bool found = false;
  {
    winsim::Registrations &registrations = winsim::State();
    std::lock_guard<std::mutex> guard(registrations.lock);
    for (auto entry = registrations.inOrder.begin(); entry != registrations.inOrder.end(); ++entry) {
      if (entry->first == handle) {
        registrations.inOrder.erase(entry);
        found = true;
        break;
      }
    }
  }
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  winsim::RemoveHandle(handle);
  return TRUE;
}

extern "C" int winsim_device_notifications_made(void) {
  winsim::Registrations &registrations = winsim::State();
  std::lock_guard<std::mutex> guard(registrations.lock);
  return registrations.made;
}
