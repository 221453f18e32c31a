#include "winsim/core/device_bus.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "winsim/core/hid_class.h"

namespace winsim::core {
namespace {

// Interfaces with the same IDs are numbered from 1, as the system numbers
// the collections of one device.
unsigned CollectionNumber(const std::vector<std::shared_ptr<SimulatedDevice>> &present,
                          const DeviceDescription &description) {
  const auto sameIds = std::count_if(present.begin(), present.end(), [&](const auto &device) {
    return device->vendorId == description.vendorId && device->productId == description.productId;
  });
  return static_cast<unsigned>(sameIds) + 1;
}

// Empties the device's answer queue, keeping a record of what it held (a
// scripted failure holds no report).
void DropAnswers(SimulatedDevice &device) {
  for (const Report &report : device.answers) device.dropped.insert(device.dropped.end(), report.begin(), report.end());
  device.answers.clear();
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

std::shared_ptr<SimulatedDevice> DeviceBus::PlugDevice(const DeviceDescription &description) {
  std::lock_guard<torva::Mutex> guard(lock_);
  const int id = nextId_;
  const std::string systemPath =
      description.path.empty() ? MakeDevicePath(description.vendorId, description.productId,
                                                CollectionNumber(present_, description), static_cast<unsigned>(id))
                               : description.path;
  const std::string path = sites_.SitePath(systemPath);
  const std::string key = PathKey(path);
  if (byPath_.count(key) != 0) return nullptr;
  auto device = std::make_shared<SimulatedDevice>(id, description, path);
  if (!sites_.Attach(device)) return nullptr;
  ++nextId_;
  present_.push_back(device);
  byPath_.emplace(key, device);
  known_.emplace(id, device);
  return device;
}

void DeviceBus::Remove(const std::shared_ptr<SimulatedDevice> &device) {
  device->plugged = false;
  DropAnswers(*device);
  present_.erase(std::find(present_.begin(), present_.end(), device));
  byPath_.erase(PathKey(device->path));
  sites_.Detach(*device);
}

std::shared_ptr<SimulatedDevice> DeviceBus::UnplugDevice(int id) {
  std::lock_guard<torva::Mutex> guard(lock_);
  std::shared_ptr<SimulatedDevice> device = Known(id);
  if (device == nullptr || !device->plugged) return nullptr;
  Remove(device);
  return device;
}

void DeviceBus::Reset() {
  std::lock_guard<torva::Mutex> guard(lock_);
  while (!present_.empty()) Remove(present_.back());
  known_.clear();
}

std::vector<std::string> DeviceBus::PresentInterfacePaths() {
  std::lock_guard<torva::Mutex> guard(lock_);
  std::vector<std::string> paths;
  paths.reserve(present_.size());
  for (const auto &device : present_) paths.push_back(device->path);
  return paths;
}

std::shared_ptr<SimulatedDevice> DeviceBus::FindPresentDevice(const std::string &path) {
  const std::string key = PathKey(path);
  std::lock_guard<torva::Mutex> guard(lock_);
  auto found = byPath_.find(key);
  return found == byPath_.end() ? nullptr : found->second;
}

bool DeviceBus::IsPlugged(const SimulatedDevice &device) {
  std::lock_guard<torva::Mutex> guard(lock_);
  return device.plugged;
}

DWORD DeviceBus::GetFeatureReport(SimulatedDevice &device, BYTE *report, ULONG length) {
  std::lock_guard<torva::Mutex> guard(lock_);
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

DWORD DeviceBus::SetFeatureReport(SimulatedDevice &device, const BYTE *report, ULONG length) {
  std::lock_guard<torva::Mutex> guard(lock_);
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

int DeviceBus::Plug(const DeviceDescription &description, std::string *path) {
  std::shared_ptr<SimulatedDevice> device = PlugDevice(description);
  if (device == nullptr) return 0;
  *path = device->path;
  return device->id;
}

bool DeviceBus::Unplug(int id, std::string *path) {
  std::shared_ptr<SimulatedDevice> device = UnplugDevice(id);
  if (device == nullptr) return false;
  *path = device->path;
  return true;
}

bool DeviceBus::PushFeatureAnswer(int id, const BYTE *report, unsigned length) {
  std::lock_guard<torva::Mutex> guard(lock_);
  std::shared_ptr<SimulatedDevice> device = Known(id);
  if (device == nullptr || !device->plugged) return false;
  if (length > device->featureReportLength || (report == nullptr && length != 0)) return false;
  Report padded(device->featureReportLength, 0);
  if (length != 0) std::memcpy(padded.data(), report, length);
  device->answers.push_back(std::move(padded));
  return true;
}

bool DeviceBus::PushFeatureFailure(int id) {
  std::lock_guard<torva::Mutex> guard(lock_);
  std::shared_ptr<SimulatedDevice> device = Known(id);
  if (device == nullptr || !device->plugged) return false;
  device->answers.emplace_back();  // an empty report marks the failure
  return true;
}

int DeviceBus::CopyRecord(int id, std::vector<BYTE> SimulatedDevice::*record, BYTE *buffer, unsigned capacity) {
  std::lock_guard<torva::Mutex> guard(lock_);
  std::shared_ptr<SimulatedDevice> device = Known(id);
  if (device == nullptr) return 0;
  const std::vector<BYTE> &bytes = (*device).*record;
  const size_t copied = std::min<size_t>(capacity, bytes.size());
  if (copied != 0) std::memcpy(buffer, bytes.data(), copied);
  return static_cast<int>(bytes.size());
}

int DeviceBus::CopySentReports(int id, BYTE *buffer, unsigned capacity) {
  return CopyRecord(id, &SimulatedDevice::sent, buffer, capacity);
}

int DeviceBus::CopyDroppedReports(int id, BYTE *buffer, unsigned capacity) {
  return CopyRecord(id, &SimulatedDevice::dropped, buffer, capacity);
}

bool DeviceBus::TeachKeyboard(int id, const BYTE *command, unsigned commandLength, const BYTE *reply,
                              unsigned replyLength) {
  if ((command == nullptr && commandLength != 0) || (reply == nullptr && replyLength != 0)) return false;
  std::lock_guard<torva::Mutex> guard(lock_);
  std::shared_ptr<SimulatedDevice> device = Known(id);
  if (device == nullptr || device->keyboard == nullptr) return false;
  device->keyboard->Teach(command, commandLength, reply, replyLength);
  return true;
}

std::shared_ptr<SimulatedDevice> DeviceBus::Known(int id) {
  auto found = known_.find(id);
  return found == known_.end() ? nullptr : found->second;
}

}  // namespace winsim::core
