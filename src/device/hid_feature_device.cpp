#include "device/hid_feature_device.h"

#include <cstring>

#include "config/registry_settings.h"
#include "trace/trace_points.h"

namespace torva {

HidFeatureDevice::HidFeatureDevice() : handle(INVALID_HANDLE_VALUE), devicePath{}, caps{} {}

DWORD HidFeatureDevice::LoadSettleDelay() {
  // The setting keeps the previous value when it cannot be read, so the
  // loader starts from the current one; the field is written once.
  DWORD delay = settleDelayMs.load();
  torva::LoadSettleDelay(delay);
  settleDelayMs.store(delay);
  return delay;
}

HANDLE HidFeatureDevice::Handle() const {
  std::lock_guard<Mutex> held(handleLock);
  return handle;
}

std::string HidFeatureDevice::DevicePath() const {
  std::lock_guard<Mutex> held(searchLock);
  return std::string(devicePath);
}

HIDP_CAPS HidFeatureDevice::Caps() const {
  std::lock_guard<Mutex> held(handleLock);
  return caps;
}

USHORT HidFeatureDevice::FeatureReportLength() const {
  std::lock_guard<Mutex> held(handleLock);
  return caps.FeatureReportByteLength;
}

void HidFeatureDevice::StoreHandle(HANDLE newHandle) {
  std::lock_guard<Mutex> held(handleLock);
  handle = newHandle;
}

void HidFeatureDevice::CloseDeviceHandle() {
  std::lock_guard<Mutex> held(handleLock);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

void HidFeatureDevice::StoreCaps(const HIDP_CAPS &read) {
  std::lock_guard<Mutex> held(handleLock);
  caps = read;
}

void HidFeatureDevice::StoreDevicePath(const char *path) {
  std::memset(devicePath, 0, sizeof(devicePath));
  std::strncpy(devicePath, path, sizeof(devicePath) - 1);
}

DWORD HidFeatureDevice::SendReport(BYTE *report, USHORT length) {
  std::lock_guard<Mutex> held(handleLock);
  const BOOLEAN sent = HidD_SetFeature(handle, report, length);
  trace::FeatureReport("set", report, length, sent != 0);
  if (sent) return ERROR_SUCCESS;
  const DWORD reason = GetLastError();  // read before the unlock can touch it
  return reason != ERROR_SUCCESS ? reason : ERROR_GEN_FAILURE;
}

BOOLEAN HidFeatureDevice::FetchReport(BYTE *report, USHORT length) {
  std::memset(report, 0, length);
  BOOLEAN fetched;
  {
    std::lock_guard<Mutex> held(handleLock);
    fetched = HidD_GetFeature(handle, report, length);
  }
  // A failed fetch leaves an all-zero report, whatever the call wrote.
  if (!fetched) std::memset(report, 0, length);
  trace::FeatureReport("get", report, length, fetched != 0);
  return fetched;
}

}  // namespace torva
