#include "hid/device_world.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "hid/device_events.h"
#include "hid/hid_class.h"
#include "machine.h"

namespace winsim::hid {
namespace {

struct Bus {
  std::mutex lock;
  int nextId = 1;                                         // ids are never reused, not even across resets
  std::vector<std::shared_ptr<SimulatedDevice>> present;  // enumeration order
  std::unordered_map<std::string, std::shared_ptr<SimulatedDevice>> byPath;  // PathKey -> present device
  std::map<int, std::shared_ptr<SimulatedDevice>> known;                     // every device since the reset
};

Bus &State() {
  static Bus *bus = new Bus;  // outlives every static destructor
  return *bus;
}

const bool registered = RegisterReset(&ResetBus);

unsigned CollectionNumber(const Bus &bus, const DeviceDescription &description) {
  unsigned sameIds = 0;
  for (const auto &device : bus.present) {
    if (device->vendorId == description.vendorId && device->productId == description.productId) ++sameIds;
  }
  return sameIds + 1;
}

std::shared_ptr<SimulatedDevice> Known(Bus &bus, int id) {
  auto found = bus.known.find(id);
  return found == bus.known.end() ? nullptr : found->second;
}

}  // namespace

SimulatedDevice::SimulatedDevice(int deviceId, const DeviceDescription &description, std::string devicePath)
    : id(deviceId),
      vendorId(description.vendorId),
      productId(description.productId),
      featureReportLength(description.featureReportLength),
      path(std::move(devicePath)) {
  if (description.keyboard) keyboard = std::make_unique<KeyboardModel>(productId, featureReportLength);
}

int PlugDevice(const DeviceDescription &description) {
  std::string path;
  int id = 0;
  {
    Bus &bus = State();
    std::lock_guard<std::mutex> guard(bus.lock);
    id = bus.nextId;
    path = description.path.empty() ? MakeDevicePath(description.vendorId, description.productId,
                                                     CollectionNumber(bus, description), static_cast<unsigned>(id))
                                    : description.path;
    const std::string key = PathKey(path);
    if (bus.byPath.count(key) != 0) return 0;
    ++bus.nextId;
    auto device = std::make_shared<SimulatedDevice>(id, description, path);
    bus.present.push_back(device);
    bus.byPath.emplace(key, device);
    bus.known.emplace(id, std::move(device));
  }
  NotifyDeviceEvent(DeviceEvent::Arrival, path.c_str());
  return id;
}

namespace {

// Empties the device's answer queue, keeping a record of what it held (a
// scripted failure holds no report).
void DropAnswers(SimulatedDevice &device) {
  for (const Report &report : device.answers) device.dropped.insert(device.dropped.end(), report.begin(), report.end());
  device.answers.clear();
}

}  // namespace

bool UnplugDevice(int id) {
  std::shared_ptr<SimulatedDevice> device;
  {
    Bus &bus = State();
    std::lock_guard<std::mutex> guard(bus.lock);
    device = Known(bus, id);
    if (device == nullptr || !device->plugged) return false;
    device->plugged = false;
    DropAnswers(*device);
    bus.present.erase(std::find(bus.present.begin(), bus.present.end(), device));
    bus.byPath.erase(PathKey(device->path));
  }
  NotifyDeviceEvent(DeviceEvent::RemoveComplete, device->path.c_str());
  return true;
}

void ResetBus() {
  Bus &bus = State();
  std::lock_guard<std::mutex> guard(bus.lock);
  for (auto &entry : bus.known) entry.second->plugged = false;
  bus.present.clear();
  bus.byPath.clear();
  bus.known.clear();
}

std::vector<std::string> PresentInterfacePaths() {
  Bus &bus = State();
  std::lock_guard<std::mutex> guard(bus.lock);
  std::vector<std::string> paths;
  paths.reserve(bus.present.size());
  for (const auto &device : bus.present) paths.push_back(device->path);
  return paths;
}

std::shared_ptr<SimulatedDevice> FindPresentDevice(const char *path) {
  const std::string key = PathKey(path);
  Bus &bus = State();
  std::lock_guard<std::mutex> guard(bus.lock);
  auto found = bus.byPath.find(key);
  return found == bus.byPath.end() ? nullptr : found->second;
}

bool IsPlugged(const SimulatedDevice &device) {
  Bus &bus = State();
  std::lock_guard<std::mutex> guard(bus.lock);
  return device.plugged;
}

DWORD GetFeatureReport(SimulatedDevice &device, BYTE *report, ULONG length) {
  Bus &bus = State();
  std::lock_guard<std::mutex> guard(bus.lock);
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
  std::lock_guard<std::mutex> guard(bus.lock);
  if (!device.plugged) return ERROR_DEVICE_NOT_CONNECTED;
  if (device.featureReportLength == 0 || length != device.featureReportLength) return ERROR_INVALID_PARAMETER;
  device.sent.insert(device.sent.end(), report, report + length);
  std::vector<Report> answer;
  if (device.keyboard != nullptr && device.keyboard->Receive(report, &answer)) {
    // The keyboard holds one answer: a new command replaces one not yet read.
    DropAnswers(device);
    device.answers.assign(answer.begin(), answer.end());
  }
  return ERROR_SUCCESS;
}

bool PushFeatureAnswer(int id, const BYTE *report, unsigned length) {
  Bus &bus = State();
  std::lock_guard<std::mutex> guard(bus.lock);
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
  std::lock_guard<std::mutex> guard(bus.lock);
  std::shared_ptr<SimulatedDevice> device = Known(bus, id);
  if (device == nullptr || !device->plugged) return false;
  device->answers.emplace_back();  // an empty report marks the failure
  return true;
}

namespace {

int CopyRecord(int id, std::vector<BYTE> SimulatedDevice::*record, BYTE *buffer, unsigned capacity) {
  Bus &bus = State();
  std::lock_guard<std::mutex> guard(bus.lock);
  std::shared_ptr<SimulatedDevice> device = Known(bus, id);
  if (device == nullptr) return 0;
  const std::vector<BYTE> &bytes = (*device).*record;
  const size_t copied = std::min<size_t>(capacity, bytes.size());
  if (copied != 0) std::memcpy(buffer, bytes.data(), copied);
  return static_cast<int>(bytes.size());
}

}  // namespace

int CopySentReports(int id, BYTE *buffer, unsigned capacity) {
  return CopyRecord(id, &SimulatedDevice::sent, buffer, capacity);
}

int CopyDroppedReports(int id, BYTE *buffer, unsigned capacity) {
  return CopyRecord(id, &SimulatedDevice::dropped, buffer, capacity);
}

bool TeachKeyboard(int id, const BYTE *command, unsigned commandLength, const BYTE *reply, unsigned replyLength) {
  if ((command == nullptr && commandLength != 0) || (reply == nullptr && replyLength != 0)) return false;
  Bus &bus = State();
  std::lock_guard<std::mutex> guard(bus.lock);
  std::shared_ptr<SimulatedDevice> device = Known(bus, id);
  if (device == nullptr || device->keyboard == nullptr) return false;
  device->keyboard->Teach(command, commandLength, reply, replyLength);
  return true;
}

}  // namespace winsim::hid
