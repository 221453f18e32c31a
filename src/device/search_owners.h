// Owners of what a device search holds for a moment: the list of present
// interfaces and a collection's preparsed data (platform/handle_owners.h),
// and one interface's detail record. Each releases what it holds when it goes
// out of scope, or earlier by reset(), so the search can keep the order in
// which it lets things go.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "platform/handle_owners.h"
#include "platform/win32.h"

namespace torva {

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
