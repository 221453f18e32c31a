// Fetching the keyboard's answer: feature reports polled back to back, their
// payloads appended to the caller's buffer until the answer is complete,
// then classified as a status answer (1), a data answer (its length, cut
// after its last nonzero byte) or nothing (0). Every report goes through a
// buffer on the stack; nothing is allocated.
//
// Product 0x2030 ends an answer with an all-zero report and needs a moment
// before its first report (zero-terminated mode); every other product ends
// it with an end report, `endByte` followed by zeros (end-marked mode).
#include <algorithm>
#include <cstring>

#include "device/hid_feature_device.h"
#include "device/status_bytes.h"

namespace torva {
namespace {

constexpr int32_t kZeroTerminatedProduct = 0x2030;
constexpr USHORT kReportBufferSize = 256;
constexpr DWORD kFirstReportDelayMs = 100;

// True when bytes[0] is `status` and the other `count - 1` bytes are 0x00.
bool IsStatusPattern(const BYTE *bytes, uint32_t count, BYTE status) {
  if (bytes[0] != status) return false;
  return std::all_of(bytes + 1, bytes + count, [](BYTE b) { return b == 0; });
}

bool IsAllZero(const BYTE *bytes, uint32_t count) {
  return std::all_of(bytes, bytes + count, [](BYTE b) { return b == 0; });
}

// Appends the report's payload to the `collected` bytes of the buffer, as
// much as still fits; returns the new count.
uint32_t AppendPayload(unsigned char *buffer, uint32_t capacity, uint32_t collected, const BYTE *report,
                       uint32_t payloadSize) {
  const uint32_t count = std::min(payloadSize, capacity - collected);
  std::memcpy(buffer + collected, report + 1, count);
  return collected + count;
}

// The length of a data answer whose last byte can be at most at `last`: the
// 0x00 bytes behind its last nonzero byte are cut (buffer[0] always stays).
int32_t DataAnswerLength(const unsigned char *buffer, uint32_t last) {
  while (last > 0 && buffer[last] == 0) --last;
  return static_cast<int32_t>(last + 1);
}

int32_t ClassifyZeroTerminated(const unsigned char *buffer, uint32_t collected, uint32_t payloadSize, BYTE ack,
                               BYTE end) {
  if (collected < payloadSize) return 0;
  if (collected == payloadSize &&
      (IsStatusPattern(buffer, payloadSize, end) || IsStatusPattern(buffer, payloadSize, ack) ||
       IsStatusPattern(buffer, payloadSize, kFixedStatusByte))) {
    return 1;
  }
  if (buffer[0] != ack) return 0;
  return DataAnswerLength(buffer, collected - 1);
}

int32_t ClassifyEndMarked(const unsigned char *buffer, uint32_t collected, uint32_t payloadSize, BYTE ack, BYTE end) {
  if (collected < payloadSize) return 0;
  if (IsStatusPattern(buffer, collected, end)) return 0;  // the end report alone
  if (collected == 2 * payloadSize && IsStatusPattern(buffer + payloadSize, payloadSize, end) &&
      (IsStatusPattern(buffer, payloadSize, ack) || IsStatusPattern(buffer, payloadSize, kFixedStatusByte))) {
    return 1;
  }
  if (buffer[0] != ack) return 0;
  if (!IsStatusPattern(buffer + collected - payloadSize, payloadSize, end)) return 0;
  // buffer[0] is `ack`, not `end`, so the end report's payload starts past
  // index 0 and collected - payloadSize - 1 is a valid index.
  return DataAnswerLength(buffer, collected - payloadSize - 1);
}

}  // namespace

uint32_t HidFeatureDevice::CollectZeroTerminated(unsigned char *buffer, uint32_t capacity, USHORT reportLength) {
  const uint32_t payloadSize = reportLength - 1u;
  BYTE report[kReportBufferSize];
  uint32_t collected = 0;
  if (!FetchReport(report, reportLength)) return collected;
  while (!IsAllZero(report, reportLength)) {
    collected = AppendPayload(buffer, capacity, collected, report, payloadSize);
    if (collected >= capacity) break;
    if (!FetchReport(report, reportLength)) break;
  }
  return collected;
}

uint32_t HidFeatureDevice::CollectEndMarked(unsigned char *buffer, uint32_t capacity, USHORT reportLength, BYTE end) {
  const uint32_t payloadSize = reportLength - 1u;
  BYTE report[kReportBufferSize];
  FetchReport(report, reportLength);  // a failed fetch leaves a report of zeros, handled like any other
  uint32_t collected = 0;
  for (;;) {
    collected = AppendPayload(buffer, capacity, collected, report, payloadSize);
    if (collected >= capacity) break;
    if (IsStatusPattern(report + 1, payloadSize, end)) break;
    FetchReport(report, reportLength);
  }
  return collected;
}

namespace {
// A report length that leaves no payload, or more than the report buffer
// holds, gives no answer.
bool CollectsPayloads(USHORT reportLength) { return reportLength >= 2 && reportLength <= kReportBufferSize; }
}  // namespace

int32_t HidFeatureDevice::Read(unsigned char *buffer, uint32_t capacity) {
  if (capacity != 0) std::memset(buffer, 0, capacity);
  if (!CollectsPayloads(FeatureReportLength())) return 0;
  const bool zeroTerminated = productId.load() == kZeroTerminatedProduct;
  // The keyboard needs a moment before the first report of a zero-terminated
  // answer. The pause comes before the answer lock, so that reader threads
  // that overlap wait it side by side, not one after another.
  if (zeroTerminated) Sleep(kFirstReportDelayMs);

  // One answer, one reader: a reader thread left behind by an earlier Read
  // and a new one would otherwise take the reports of one answer in turns.
  std::lock_guard<Mutex> answering(answerLock);
  const USHORT reportLength = FeatureReportLength();  // a search may have replaced the collection meanwhile
  if (!CollectsPayloads(reportLength)) return 0;
  const uint32_t payloadSize = reportLength - 1u;
  const BYTE ack = ackByte.load();
  const BYTE end = endByte.load();
  if (zeroTerminated) {
    const uint32_t collected = CollectZeroTerminated(buffer, capacity, reportLength);
    return ClassifyZeroTerminated(buffer, collected, payloadSize, ack, end);
  }
  const uint32_t collected = CollectEndMarked(buffer, capacity, reportLength, end);
  return ClassifyEndMarked(buffer, collected, payloadSize, ack, end);
}

}  // namespace torva
