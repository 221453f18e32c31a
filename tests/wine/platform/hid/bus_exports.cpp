// hid.dll's exports for setupapi.dll and the control library
// (simulated_bus.h), and its process detach, which removes the device files.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "hid/device_bus.h"
#include "hid/faults.h"
#include "hid/preparsed_data.h"
#include "simulated_bus.h"

namespace {

constexpr unsigned kMaxUsbId = 0xFFFF;
constexpr unsigned kMaxReportLength = 0xFFFF;

std::atomic<int> liveLists{0};

void CopyPath(const std::string &path, char *buffer, unsigned capacity) {
  if (buffer == nullptr || capacity == 0) return;
  const size_t copied = std::min<size_t>(path.size(), capacity - 1);
  std::memcpy(buffer, path.data(), copied);
  buffer[copied] = '\0';
}

}  // namespace

extern "C" {

int TorvaSimulatedHid(void) { return SIMULATED_BUS_VERSION; }

int SimulatedBus_Plug(unsigned vendorId, unsigned productId, unsigned featureReportLength, const char *path,
                      int keyboard, char *pathOut, unsigned pathCapacity) {
  if (vendorId > kMaxUsbId || productId > kMaxUsbId || featureReportLength > kMaxReportLength) return 0;
  torva::wine::DeviceDescription description;
  description.vendorId = static_cast<USHORT>(vendorId);
  description.productId = static_cast<USHORT>(productId);
  description.featureReportLength = static_cast<USHORT>(featureReportLength);
  if (path != nullptr) description.givenPath = path;
  description.keyboard = keyboard != 0;
  std::shared_ptr<torva::wine::SimulatedDevice> device = torva::wine::PlugDevice(description);
  if (device == nullptr) return 0;
  CopyPath(device->path, pathOut, pathCapacity);
  return device->id;
}

int SimulatedBus_Unplug(int device, char *pathOut, unsigned pathCapacity) {
  std::shared_ptr<torva::wine::SimulatedDevice> unplugged = torva::wine::UnplugDevice(device);
  if (unplugged == nullptr) return 0;
  CopyPath(unplugged->path, pathOut, pathCapacity);
  return 1;
}

int SimulatedBus_FeaturePush(int device, const unsigned char *report, unsigned length) {
  return torva::wine::PushFeatureAnswer(device, report, length) ? 1 : 0;
}

int SimulatedBus_FeaturePushFailure(int device) { return torva::wine::PushFeatureFailure(device) ? 1 : 0; }

int SimulatedBus_FeatureSent(int device, unsigned char *buffer, unsigned capacity) {
  return torva::wine::CopySentReports(device, buffer, capacity);
}

int SimulatedBus_KeyboardReply(int device, const unsigned char *command, unsigned commandLength,
                               const unsigned char *reply, unsigned replyLength) {
  return torva::wine::TeachKeyboard(device, command, commandLength, reply, replyLength) ? 1 : 0;
}

int SimulatedBus_Fail(const char *function, int count) { return torva::wine::ArmFailures(function, count) ? 1 : 0; }

int SimulatedBus_Delay(const char *function, int count, unsigned milliseconds) {
  return torva::wine::ArmDelays(function, count, milliseconds) ? 1 : 0;
}

int SimulatedBus_ShouldFail(const char *function) { return torva::wine::ShouldFail(function) ? 1 : 0; }

size_t SimulatedBus_PresentPaths(char *buffer, size_t capacity) {
  const std::vector<std::string> paths = torva::wine::PresentInterfacePaths();
  size_t needed = 1;
  for (const std::string &path : paths) needed += path.size() + 1;
  if (buffer == nullptr || capacity < needed) return needed;
  for (const std::string &path : paths) {
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    buffer += path.size() + 1;
  }
  *buffer = '\0';
  return needed;
}

void SimulatedBus_CountList(int delta) { liveLists.fetch_add(delta); }

int SimulatedBus_LiveObjects(void) { return liveLists.load() + torva::wine::OutstandingPreparsedData(); }

void SimulatedBus_Reset(void) {
  torva::wine::ResetBus();
  torva::wine::ClearFailures();
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // The files go with the process. No lock is taken here: at process exit
  // other threads may have been stopped while holding one.
  if (reason == DLL_PROCESS_DETACH) torva::wine::DeleteDeviceDirectory();
  return TRUE;
}

}  // extern "C"
