// hid.dll's exports for setupapi.dll and the control library
// (simulated_bus.h), over the device core's bus and failure switches, and its
// process detach, which removes the device files.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "hid/device_files.h"
#include "hid/hid_platform.h"
#include "hid/preparsed_data.h"
#include "simulated_bus.h"
#include "winsim/core/device_bus.h"
#include "winsim/core/platform.h"

namespace {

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

int SimulatedBus_Plug(unsigned short vendorId, unsigned short productId, unsigned short featureReportLength,
                      const char *path, int keyboard, char *pathOut, unsigned pathCapacity) {
  winsim::core::DeviceDescription description;
  description.vendorId = vendorId;
  description.productId = productId;
  description.featureReportLength = featureReportLength;
  if (path != nullptr) description.path = path;
  description.keyboard = keyboard != 0;
  std::string devicePath;
  const int device = winsim::core::Bus().Plug(description, &devicePath);
  if (device != 0) CopyPath(devicePath, pathOut, pathCapacity);
  return device;
}

int SimulatedBus_Unplug(int device, char *pathOut, unsigned pathCapacity) {
  std::string devicePath;
  if (!winsim::core::Bus().Unplug(device, &devicePath)) return 0;
  CopyPath(devicePath, pathOut, pathCapacity);
  return 1;
}

int SimulatedBus_FeaturePush(int device, const unsigned char *report, unsigned length) {
  return winsim::core::Bus().PushFeatureAnswer(device, report, length) ? 1 : 0;
}

int SimulatedBus_FeaturePushFailure(int device) { return winsim::core::Bus().PushFeatureFailure(device) ? 1 : 0; }

int SimulatedBus_FeatureSent(int device, unsigned char *buffer, unsigned capacity) {
  return winsim::core::Bus().CopySentReports(device, buffer, capacity);
}

int SimulatedBus_FeatureDropped(int device, unsigned char *buffer, unsigned capacity) {
  return winsim::core::Bus().CopyDroppedReports(device, buffer, capacity);
}

int SimulatedBus_KeyboardReply(int device, const unsigned char *command, unsigned commandLength,
                               const unsigned char *reply, unsigned replyLength) {
  return winsim::core::Bus().TeachKeyboard(device, command, commandLength, reply, replyLength) ? 1 : 0;
}

int SimulatedBus_Fail(const char *function, int count) {
  return torva::wine::Faults().ArmFailures(function, count) ? 1 : 0;
}

int SimulatedBus_Delay(const char *function, int count, unsigned milliseconds) {
  return torva::wine::Faults().ArmDelays(function, count, milliseconds) ? 1 : 0;
}

long SimulatedBus_Calls(const char *function) { return torva::wine::Faults().CallCount(function); }

int SimulatedBus_ShouldFail(const char *function) { return winsim::core::CallFails(function) ? 1 : 0; }

size_t SimulatedBus_PresentPaths(char *buffer, size_t capacity) {
  const std::vector<std::string> paths = winsim::core::Bus().PresentInterfacePaths();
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
  winsim::core::Bus().Reset();
  torva::wine::Faults().Clear();
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // The files go with the process. No lock is taken here: at process exit
  // other threads may have been stopped while holding one.
  if (reason == DLL_PROCESS_DETACH) torva::wine::DeleteDeviceDirectory();
  return TRUE;
}

}  // extern "C"
