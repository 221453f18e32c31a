// Owners of what a device search holds for a moment: the list of present
// interfaces, one interface's detail record and a collection's preparsed
// data. Each releases what it holds when it goes out of scope, or earlier by
// reset(), so the search can keep the order in which it lets things go.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "platform/win32.h"

namespace torva {

class DeviceInfoList {
 public:
  explicit DeviceInfoList(HDEVINFO list) : held(list) {}
  ~DeviceInfoList() { reset(); }
  DeviceInfoList(const DeviceInfoList &) = delete;
  DeviceInfoList &operator=(const DeviceInfoList &) = delete;

  HDEVINFO get() const { return held; }
  explicit operator bool() const { return held != INVALID_HANDLE_VALUE; }
  void reset() {
    if (held != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(held);
    held = INVALID_HANDLE_VALUE;
  }

 private:
  HDEVINFO held;
};

class PreparsedData {
 public:
  PreparsedData() = default;
  ~PreparsedData() { reset(); }
  PreparsedData(const PreparsedData &) = delete;
  PreparsedData &operator=(const PreparsedData &) = delete;

  PHIDP_PREPARSED_DATA get() const { return held; }
  PHIDP_PREPARSED_DATA *out() { return &held; }
  void reset() {
    if (held != nullptr) HidD_FreePreparsedData(held);
    held = nullptr;
  }

 private:
  PHIDP_PREPARSED_DATA held = nullptr;
};

// A detail record of `size` bytes, at least the fixed part so that cbSize can
// be set whatever size the system asked for; null when it cannot be had.
class DetailRecord {
 public:
  explicit DetailRecord(DWORD size)
      : bytes(new (std::nothrow)
                  BYTE[size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) ? sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)
                                                                        : size]) {}

  SP_DEVICE_INTERFACE_DETAIL_DATA_A *get() const {
    return reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(bytes.get());
  }
  explicit operator bool() const { return bytes != nullptr; }
  void reset() { bytes.reset(); }

 private:
  std::unique_ptr<BYTE[]> bytes;
};

}  // namespace torva
