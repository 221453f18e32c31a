// Writing a command: the data cut into feature reports of the collection's
// length, each built in a buffer on the stack (no allocation), sent back to
// back, then the settle delay. The reports are sent under the answer lock:
// the keyboard replaces an answer not yet fetched with the next command's,
// so a command sent between two reports of an answer would splice the two
// answers into one entry. A Write waits for an answer being fetched instead.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "device/hid_feature_device.h"
#include "device/settle_wait.h"

namespace torva {
namespace {
constexpr USHORT kReportBufferSize = 256;
}

int32_t HidFeatureDevice::Write(const void *data, int32_t length) { return WriteReports(data, length).result; }

FeatureWrite HidFeatureDevice::WriteReports(const void *data, int32_t length) {
  const USHORT reportLength = FeatureReportLength();
  if (reportLength > kReportBufferSize || reportLength < 2) {  // no room for a payload byte, or none on the stack
    return {0, ERROR_NOT_SUPPORTED};
  }

  const uint32_t payloadSize = reportLength - 1u;
  const auto *bytes = static_cast<const BYTE *>(data);
  const uint32_t total = length > 0 ? static_cast<uint32_t>(length) : 0;
  DWORD refusal = ERROR_SUCCESS;
  BYTE report[kReportBufferSize];
  std::unique_lock<Mutex> answering(answerLock);
  for (uint32_t offset = 0; offset < total;) {
    const uint32_t count = std::min(payloadSize, total - offset);
    std::memset(report, 0, reportLength);
    std::memcpy(report + 1, bytes + offset, count);  // report[0] is the report ID, 0
    // A refused report neither stops the others nor changes the result; the
    // first refusal's reason is kept for the caller.
    const DWORD sent = SendReport(report, reportLength);
    if (refusal == ERROR_SUCCESS) refusal = sent;
    offset += count;
  }
  answering.unlock();
  WaitSettleDelay(settleDelayMs.load());
  return {static_cast<int32_t>(total), refusal};
}

}  // namespace torva
