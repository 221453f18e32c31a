// What the HID and SetupAPI calls give out, as objects of the handle table:
// an open device file names its device, and preparsed data and
// device-information lists are handles until freed, so that a search that
// forgets to free one shows up as a leaked handle.
#include "handles.h"
#include "hid/device_file.h"
#include "winsim/core/device_bus.h"
#include "winsim/core/platform.h"

namespace winsim::core {
namespace {

class PreparsedData : public Object {
 public:
  explicit PreparsedData(USHORT length) : featureReportLength(length) {}
  bool IsKernelHandle() const override { return false; }  // HidD_FreePreparsedData releases it
  const USHORT featureReportLength;
};

class ListObject : public Object {
 public:
  explicit ListObject(std::shared_ptr<const DeviceInfoList> kept) : list(std::move(kept)) {}
  bool IsKernelHandle() const override { return false; }  // SetupDiDestroyDeviceInfoList releases it
  const std::shared_ptr<const DeviceInfoList> list;
};

}  // namespace

std::shared_ptr<SimulatedDevice> ConnectedDevice(HANDLE handle) {
  std::shared_ptr<hid::DeviceFile> file = LookupHandleAs<hid::DeviceFile>(handle);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!Bus().IsPlugged(*file->device)) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return nullptr;
  }
  return file->device;
}

PHIDP_PREPARSED_DATA KeepPreparsedData(USHORT featureReportLength) {
  return InsertHandle(std::make_shared<PreparsedData>(featureReportLength));
}

bool ReleasePreparsedData(PHIDP_PREPARSED_DATA data) {
  return LookupHandleAs<PreparsedData>(data) != nullptr && RemoveHandle(data);
}

bool PreparsedReportLength(PHIDP_PREPARSED_DATA data, USHORT *featureReportLength) {
  std::shared_ptr<PreparsedData> kept = LookupHandleAs<PreparsedData>(data);
  if (kept == nullptr) return false;
  *featureReportLength = kept->featureReportLength;
  return true;
}

HDEVINFO KeepDeviceInfoList(std::shared_ptr<const DeviceInfoList> list) {
  return InsertHandle(std::make_shared<ListObject>(std::move(list)));
}

std::shared_ptr<const DeviceInfoList> FindDeviceInfoList(HDEVINFO handle) {
  std::shared_ptr<ListObject> kept = LookupHandleAs<ListObject>(handle);
  return kept == nullptr ? nullptr : kept->list;
}

bool ReleaseDeviceInfoList(HDEVINFO handle) {
  return LookupHandleAs<ListObject>(handle) != nullptr && RemoveHandle(handle);
}

}  // namespace winsim::core
