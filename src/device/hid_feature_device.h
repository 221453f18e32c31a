// The keyboard's HID collection, reached through feature reports: finding it
// by vendor and product ID among the HID interfaces present (Search), letting
// it go (Close), sending a command as a series of feature reports (Write) and
// fetching the keyboard's answer (Read).
//
// Keyboards open only with desired access 0: the system keeps keyboard
// collections for itself, and feature reports need no access rights. Report
// lengths count the leading report-ID byte, as HIDP_CAPS gives them; each
// report carries FeatureReportByteLength - 1 payload bytes.
//
// Threads. Search and Close run on the host's thread and on the device
// monitor's thread, Write on the host's thread, Read on reader threads (one
// per Read of the host, none of them waited for, so two may overlap). Three
// locks keep them apart:
// - `searchLock` makes Search and Close run one at a time, so that only one
//   thread ever changes `handle`, `devicePath` and `caps`.
// - `handleLock` is held around each single use of `handle` by Write and Read
//   (one HidD_SetFeature or HidD_GetFeature call, with `caps` read at the
//   start) and around every change of `handle` and `caps` by Search and
//   Close. So a handle is never closed or replaced while a call is using it,
//   and Search and Close wait for one report at most; it is not held during
//   the settle wait, the 100 ms pause before a zero-terminated answer, or
//   between reports. A Write or Read whose device is closed between two
//   reports goes on with the handle it finds: the next reports go to
//   INVALID_HANDLE_VALUE (or to the handle of a new search) and fail there as
//   the platform call fails, and the writer still returns its length.
// - `answerLock` is held while a Read collects its reports, so that one
//   answer goes to one reader thread: of two overlapping reads the first
//   collects the answer whole and the second starts once it is done, when
//   the keyboard has no answer left for it. The 100 ms pause before a
//   zero-terminated answer comes before the lock, so overlapping reads wait
//   it side by side and reader threads do not line up behind one another.
//   Write holds it while it sends its reports (not during the settle wait),
//   so that a command never lands between two reports of an answer: the
//   keyboard would replace the rest of that answer with the new one's. It
//   is taken before `handleLock`, never while holding it. A Write waits for
//   a reader thread's fetch under way, and nothing else waits for or stops
//   a reader thread.
// `vendorId`, `productId`, `opened` and `settleDelayMs` are atomics, read
// without a lock by the threads that test them.
//
// Report lengths of 0 or 1 leave no room for a payload byte (a collection
// without feature reports): Write then sends nothing and returns 0 without
// waiting, and Read returns 0 with the buffer zeroed. Lengths above 256, the
// size of the report buffer on the stack, make both return 0 at once.
//
// The object does nothing at destruction: only Close releases the handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/locks.h"
#include "platform/win32.h"

namespace torva {

// What a Write did: its result, and the platform's reason for the first
// report the device refused (ERROR_SUCCESS when it took every one), or
// ERROR_NOT_SUPPORTED when the collection's report length leaves nothing to
// send.
struct FeatureWrite {
  int32_t result;
  DWORD refusal;
};

class HidFeatureDevice {
 public:
  HidFeatureDevice();
  ~HidFeatureDevice() = default;
  HidFeatureDevice(const HidFeatureDevice &) = delete;
  HidFeatureDevice &operator=(const HidFeatureDevice &) = delete;

  // Loads the settle delay, then walks the HID interfaces in enumeration
  // order and keeps the first whose attributes carry these IDs (compared with
  // the 16-bit attribute values widened without sign, so an ID above 0xFFFF
  // never matches), with its handle, path and capabilities. Returns 1 when
  // one was found, opened and its capabilities read, otherwise 0. A failure
  // midway leaves the fields as the walk left them; see device_search.cpp.
  virtual int32_t Search(int32_t wantedVendorId, int32_t wantedProductId);

  // Closes the handle if one is held; zeroes `devicePath`, `vendorId`,
  // `productId` and `opened`. `caps` and `settleDelayMs` stay.
  virtual void Close();

  // Sends `length` bytes as feature reports of the collection's length
  // (report ID 0, the last report filled with 0x00), then busy-waits the
  // settle delay. Returns `length`, or 0 for a length of 0 or less; whether
  // the device took the reports does not change the result.
  virtual int32_t Write(const void *data, int32_t length);
  // Write's work, with the reason for a refused report.
  FeatureWrite WriteReports(const void *data, int32_t length);

  // Fetches the keyboard's answer into `buffer` (zeroed first): 0 for no
  // usable answer, 1 for a one-byte status answer in buffer[0], k > 1 for a
  // data answer of k bytes beginning with the acknowledge byte. Product
  // 0x2030 ends its answers with an all-zero report, the others with an end
  // report.
  virtual int32_t Read(unsigned char *buffer, uint32_t capacity);

  // Reads the "DELAY" setting into `settleDelayMs` and returns it.
  DWORD LoadSettleDelay();

  // Snapshots of the fields, safe from any thread.
  HANDLE Handle() const;
  std::string DevicePath() const;
  HIDP_CAPS Caps() const;
  int32_t VendorId() const { return vendorId.load(); }
  int32_t ProductId() const { return productId.load(); }
  bool IsOpened() const { return opened.load() != 0; }
  DWORD SettleDelayMs() const { return settleDelayMs.load(); }

 protected:
  static constexpr size_t kDevicePathSize = 256;

  HANDLE handle;                     // guarded by handleLock; INVALID_HANDLE_VALUE while none is held
  char devicePath[kDevicePathSize];  // written by Search and Close under searchLock
  HIDP_CAPS caps;                    // guarded by handleLock
  std::atomic<int32_t> vendorId{0};
  std::atomic<int32_t> productId{0};
  std::atomic<int32_t> opened{0};  // 0 or 1
  std::atomic<DWORD> settleDelayMs{0};

 private:
  USHORT FeatureReportLength() const;
  void StoreHandle(HANDLE newHandle);
  void CloseDeviceHandle();
  void StoreCaps(const HIDP_CAPS &read);
  void StoreDevicePath(const char *path);
  // ERROR_SUCCESS when the device took the report, else the reason it did not.
  DWORD SendReport(BYTE *report, USHORT length);
  BOOLEAN FetchReport(BYTE *report, USHORT length);
  uint32_t CollectZeroTerminated(unsigned char *buffer, uint32_t capacity, USHORT length);
  uint32_t CollectEndMarked(unsigned char *buffer, uint32_t capacity, USHORT length, BYTE endByte);

  mutable Mutex searchLock;
  mutable Mutex handleLock;
  Mutex answerLock;
};

}  // namespace torva
