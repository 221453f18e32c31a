// CreateFileA on device-interface paths. Every simulated interface is a
// keyboard or mouse collection, which the system holds for itself: it opens
// only with desired access 0 (enough for attributes, preparsed data and
// feature reports); asking for read or write access fails with
// ERROR_ACCESS_DENIED. Paths that name no present interface fail with
// ERROR_FILE_NOT_FOUND; the simulated machine has no other files.
#include "hid/device_file.h"

#include "faults.h"
#include "winsim/core/platform.h"

extern "C" HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                                     LPSECURITY_ATTRIBUTES /*attributes*/, DWORD /*creationDisposition*/,
                                     DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  if (winsim::ShouldFail("CreateFileA")) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (fileName == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::shared_ptr<winsim::core::SimulatedDevice> device = winsim::core::Bus().FindPresentDevice(fileName);
  if (device == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if ((desiredAccess & (GENERIC_READ | GENERIC_WRITE)) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return winsim::InsertHandle(std::make_shared<winsim::hid::DeviceFile>(std::move(device)));
}
