#include "hid/device_bus.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/locks.h"

namespace torva::wine {
namespace {

struct Bus {
  torva::Mutex lock;
  int nextId = 1;                                         // ids are never reused, not even across resets
  std::vector<std::shared_ptr<SimulatedDevice>> present;  // enumeration order
  std::map<int, std::shared_ptr<SimulatedDevice>> known;  // every device since the reset
  // Every device ever plugged in this process, newest last: a handle the
  // connector still holds may name a device forgotten at a reset.
  std::vector<std::shared_ptr<SimulatedDevice>> everPlugged;
};

// One bus per load of hid.dll, made and destroyed with the DLL (the loader
// runs both under its lock), so that no first use needs a guard.
Bus theBus;

Bus &State() { return theBus; }

unsigned CollectionNumber(const Bus &bus, const DeviceDescription &description) {
  unsigned sameIds = 0;
  for (const auto &device : bus.present) {
    if (device->vendorId == description.vendorId && device->productId == description.productId) ++sameIds;
  }
  return sameIds + 1;
}

bool PathPresent(const Bus &bus, const std::string &path) {
  const std::string key = PathKey(path);
  return std::any_of(bus.present.begin(), bus.present.end(),
                     [&](const auto &device) { return PathKey(device->path) == key; });
}

std::shared_ptr<SimulatedDevice> Known(Bus &bus, int id) {
  auto found = bus.known.find(id);
  return found == bus.known.end() ? nullptr : found->second;
}

void Unplug(Bus &bus, const std::shared_ptr<SimulatedDevice> &device) {
  device->plugged = false;
  device->answers.clear();
  bus.present.erase(std::find(bus.present.begin(), bus.present.end(), device));
  DeleteDeviceFile(device->path);
}

}  // namespace

SimulatedDevice::SimulatedDevice(int deviceId, const DeviceDescription &description, std::string devicePath,
                                 FileIdentity identity)
    : id(deviceId),
      vendorId(description.vendorId),
      productId(description.productId),
      featureReportLength(description.featureReportLength),
      path(std::move(devicePath)),
      file(identity) {
  if (description.keyboard) keyboard = std::make_unique<KeyboardModel>(productId, featureReportLength);
}

std::shared_ptr<SimulatedDevice> PlugDevice(const DeviceDescription &description) {
  Bus &bus = State();
  std::lock_guard<torva::Mutex> guard(bus.lock);
  const int id = bus.nextId;
  const std::string path = description.givenPath.empty()
                               ? MadeUpDevicePath(description.vendorId, description.productId,
                                                  CollectionNumber(bus, description), static_cast<unsigned>(id))
                               : DevicePathFor(description.givenPath);
  FileIdentity identity;
  if (PathPresent(bus, path) || !CreateDeviceFile(path, &identity)) return nullptr;
  ++bus.nextId;
  auto device = std::make_shared<SimulatedDevice>(id, description, path, identity);
  bus.present.push_back(device);
  bus.known.emplace(id, device);
  bus.everPlugged.push_back(device);
  return device;
}

std::shared_ptr<SimulatedDevice> UnplugDevice(int id) {
  Bus &bus = State();
  std::lock_guard<torva::Mutex> guard(bus.lock);
  std::shared_ptr<SimulatedDevice> device = Known(bus, id);
  if (device == nullptr || !device->plugged) return nullptr;
  Unplug(bus, device);
  return device;
}

void ResetBus() {
  Bus &bus = State();
  std::lock_guard<torva::Mutex> guard(bus.lock);
  while (!bus.present.empty()) Unplug(bus, bus.present.back());
  bus.known.clear();
}

std::vector<std::string> PresentInterfacePaths() {
  Bus &bus = State();
  std::lock_guard<torva::Mutex> guard(bus.lock);
  std::vector<std::string> paths;
  paths.reserve(bus.present.size());
  for (const auto &device : bus.present) paths.push_back(device->path);
  return paths;
}

std::shared_ptr<SimulatedDevice> ConnectedDevice(HANDLE handle) {
  FileIdentity identity;
  if (!IdentityOfHandle(handle, &identity)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Bus &bus = State();
  std::lock_guard<torva::Mutex> guard(bus.lock);
  auto found = std::find_if(bus.everPlugged.rbegin(), bus.everPlugged.rend(),
                            [&](const auto &device) { return device->file == identity; });
  if (found == bus.everPlugged.rend()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!(*found)->plugged) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return nullptr;
  }
  return *found;
}

DWORD GetFeatureReport(SimulatedDevice &device, BYTE *report, ULONG length) {
  Bus &bus = State();
  std::lock_guard<torva::Mutex> guard(bus.lock);
  if (!device.plugged) return ERROR_DEVICE_NOT_CONNECTED;
  // The buffer must hold the whole report; a collection without feature
  // reports has none to give.
  if (device.featureReportLength == 0 || length < device.featureReportLength) return ERROR_INVALID_PARAMETER;
  if (device.answers.empty()) {
    std::memset(report, 0, device.featureReportLength);
  } else if (device.answers.front().empty()) {
    device.answers.pop_front();  // a scripted failure: the call fails, the report is left alone
    return ERROR_GEN_FAILURE;
  } else {
    std::memcpy(report, device.answers.front().data(), device.featureReportLength);
    device.answers.pop_front();
  }
  return ERROR_SUCCESS;
}

DWORD SetFeatureReport(SimulatedDevice &device, const BYTE *report, ULONG length) {
  Bus &bus = State();
  std::lock_guard<torva::Mutex> guard(bus.lock);
  if (!device.plugged) return ERROR_DEVICE_NOT_CONNECTED;
  if (device.featureReportLength == 0 || length != device.featureReportLength) return ERROR_INVALID_PARAMETER;
  device.sent.insert(device.sent.end(), report, report + length);
  std::vector<Report> answer;
  if (device.keyboard != nullptr && device.keyboard->Receive(report, &answer)) {
    // The keyboard holds one answer: a new command replaces one not yet read.
    device.answers.assign(answer.begin(), answer.end());
  }
  return ERROR_SUCCESS;
}

bool PushFeatureAnswer(int id, const BYTE *report, unsigned length) {
  Bus &bus = State();
  std::lock_guard<torva::Mutex> guard(bus.lock);
  std::shared_ptr<SimulatedDevice> device = Known(bus, id);
  if (device == nullptr || !device->plugged) return false;
  if (length > device->featureReportLength || (report == nullptr && length != 0)) return false;
  Report padded(device->featureReportLength, 0);
  if (length != 0) std::memcpy(padded.data(), report, length);
  device->answers.push_back(std::move(padded));
  return true;
}

bool PushFeatureFailure(int id) {
  Bus &bus = State();
  std::lock_guard<torva::Mutex> guard(bus.lock);
  std::shared_ptr<SimulatedDevice> device = Known(bus, id);
  if (device == nullptr || !device->plugged) return false;
  device->answers.emplace_back();  // an empty report marks the failure
  return true;
}

int CopySentReports(int id, BYTE *buffer, unsigned capacity) {
  Bus &bus = State();
  std::lock_guard<torva::Mutex> guard(bus.lock);
  std::shared_ptr<SimulatedDevice> device = Known(bus, id);
  if (device == nullptr) return 0;
  const size_t copied = std::min<size_t>(capacity, device->sent.size());
  if (copied != 0) std::memcpy(buffer, device->sent.data(), copied);
  return static_cast<int>(device->sent.size());
}

bool TeachKeyboard(int id, const BYTE *command, unsigned commandLength, const BYTE *reply, unsigned replyLength) {
  if ((command == nullptr && commandLength != 0) || (reply == nullptr && replyLength != 0)) return false;
  Bus &bus = State();
  std::lock_guard<torva::Mutex> guard(bus.lock);
  std::shared_ptr<SimulatedDevice> device = Known(bus, id);
  if (device == nullptr || device->keyboard == nullptr) return false;
  device->keyboard->Teach(command, commandLength, reply, replyLength);
  return true;
}

}  // namespace torva::wine
