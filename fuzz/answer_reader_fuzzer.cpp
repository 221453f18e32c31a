// The answer reader's collection and classification over arbitrary report
// scripts, report lengths, capacities and products: HidFeatureDevice::Read
// on a simulated HID device whose feature reports are the input, compared
// byte for byte with a model of the reader written here from its
// description (hid_feature_device.h, answer_reader.cpp): the result, the
// whole caller's buffer, and the pause before a zero-terminated answer.
// The buffer is a heap block of exactly `capacity` bytes, so a write beyond
// it is an AddressSanitizer report.
//
// Input, read front to back (byte_reader.h):
//   product   1 byte: 0 -> 0x2030 (zero-terminated), 1 -> 0x640, 2 -> 0x2031,
//             3 -> the 16-bit ID in the next two bytes (any other value: low
//             two bits)
//   status    1 byte: bit 0 set -> the status bytes of the product itself,
//             else bit 1 -> those of 0x640, else those of every other product
//   length    2 bytes: the feature-report length, modulo 272 (0 to 271)
//   capacity  2 bytes: the caller's buffer, modulo 4097
//   reports   until the input ends: a header byte, 0xFF -> a failed fetch,
//             else that many bytes (modulo length + 1) of a report, report-ID
//             byte first, the device padding it with 0x00
// Once the script is used up the device answers all-zero reports.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "byte_reader.h"
#include "device/hid_feature_device.h"
#include "device/status_bytes.h"
#include "winsim/control.h"

namespace {

constexpr unsigned kVendor = 0x5F9;
constexpr int32_t kZeroTerminatedProduct = 0x2030;
constexpr int32_t kAlternateStatusProduct = 0x640;
constexpr unsigned kReportBuffer = 256;  // the reader's report buffer
constexpr size_t kMaxReports = 512;

// The pauses the reader asked for during one Read.
std::vector<DWORD> pauses;

}  // namespace

// The fuzzer stands in for the platform's Sleep: the reader's one pause (100
// ms before a zero-terminated answer) carries no logic, and would hold each
// input for a tenth of a second. It is recorded and checked instead.
extern "C" void WINAPI Sleep(DWORD milliseconds) { pauses.push_back(milliseconds); }

namespace {

struct Fetch {
  bool ok;
  std::vector<uint8_t> report;  // `length` bytes
};

struct Script {
  int32_t productId = 0;
  int32_t statusProduct = 0;
  unsigned length = 0;
  uint32_t capacity = 0;
  std::vector<Fetch> fetches;
};

Script ReadScript(torva::fuzz::ByteReader &input) {
  Script script;
  const uint8_t product = input.Byte();
  switch (product & 3) {
    case 0:
      script.productId = kZeroTerminatedProduct;
      break;
    case 1:
      script.productId = kAlternateStatusProduct;
      break;
    case 2:
      script.productId = 0x2031;
      break;
    default:
      script.productId = input.U16();
      break;
  }
  const uint8_t status = input.Byte();
  script.statusProduct = (status & 1) ? script.productId : (status & 2) ? kAlternateStatusProduct : 0;
  script.length = input.U16() % 272u;
  script.capacity = input.U16() % 4097u;
  while (!input.Empty() && script.fetches.size() < kMaxReports) {
    const uint8_t header = input.Byte();
    Fetch fetch{header != 0xFF, std::vector<uint8_t>(script.length, 0)};
    if (fetch.ok && script.length > 0) input.Bytes(fetch.report.data(), header % (script.length + 1));
    script.fetches.push_back(fetch);
  }
  return script;
}

// ---- the model -------------------------------------------------------------

struct Expected {
  int32_t result = 0;
  std::vector<uint8_t> buffer;
  size_t pauses = 0;
};

class Model {
 public:
  explicit Model(const Script &script) : script_(script), payload_(script.length - 1) {}

  Expected Read() {
    Expected expected;
    expected.buffer.assign(script_.capacity, 0);
    if (script_.length < 2 || script_.length > kReportBuffer) return expected;
    const uint8_t ack = script_.statusProduct == kAlternateStatusProduct ? 0x60 : 0x06;
    const uint8_t end = script_.statusProduct == kAlternateStatusProduct ? 0xE0 : 0x15;
    std::vector<uint8_t> &buffer = expected.buffer;
    if (script_.productId == kZeroTerminatedProduct) {
      expected.pauses = 1;
      CollectZeroTerminated(buffer);
      expected.result = ClassifyZeroTerminated(buffer, ack, end);
    } else {
      CollectEndMarked(buffer, end);
      expected.result = ClassifyEndMarked(buffer, ack, end);
    }
    return expected;
  }

 private:
  // The next fetch: the script's, then all-zero reports. A failed fetch
  // leaves a report of zeros.
  Fetch Next() {
    if (next_ < script_.fetches.size()) {
      Fetch fetch = script_.fetches[next_++];
      if (!fetch.ok) std::fill(fetch.report.begin(), fetch.report.end(), 0);
      return fetch;
    }
    return {true, std::vector<uint8_t>(script_.length, 0)};
  }

  void Append(std::vector<uint8_t> &buffer, const std::vector<uint8_t> &report) {
    for (size_t i = 1; i < report.size() && collected_ < buffer.size(); ++i) buffer[collected_++] = report[i];
  }

  static bool StatusPattern(const uint8_t *bytes, size_t count, uint8_t status) {
    if (bytes[0] != status) return false;
    for (size_t i = 1; i < count; ++i) {
      if (bytes[i] != 0) return false;
    }
    return true;
  }

  void CollectZeroTerminated(std::vector<uint8_t> &buffer) {
    Fetch fetch = Next();
    while (fetch.ok) {
      if (std::all_of(fetch.report.begin(), fetch.report.end(), [](uint8_t b) { return b == 0; })) return;
      Append(buffer, fetch.report);
      if (collected_ >= buffer.size()) return;
      fetch = Next();
    }
  }

  void CollectEndMarked(std::vector<uint8_t> &buffer, uint8_t end) {
    for (;;) {
      const Fetch fetch = Next();
      Append(buffer, fetch.report);
      if (collected_ >= buffer.size()) return;
      if (StatusPattern(fetch.report.data() + 1, payload_, end)) return;
    }
  }

  // Steps down from `index` over 0x00 bytes, never below 0.
  static int32_t CutAfterLastNonzero(const std::vector<uint8_t> &buffer, size_t index) {
    while (index > 0 && buffer[index] == 0) --index;
    return static_cast<int32_t>(index + 1);
  }

  int32_t ClassifyZeroTerminated(const std::vector<uint8_t> &buffer, uint8_t ack, uint8_t end) const {
    const size_t n = collected_;
    if (n < payload_) return 0;
    if (n == payload_) {
      for (uint8_t status : {end, ack, static_cast<uint8_t>(0x17)}) {
        if (StatusPattern(buffer.data(), payload_, status)) return 1;
      }
    }
    if (buffer[0] != ack) return 0;
    return CutAfterLastNonzero(buffer, n - 1);
  }

  int32_t ClassifyEndMarked(const std::vector<uint8_t> &buffer, uint8_t ack, uint8_t end) const {
    const size_t n = collected_;
    if (n < payload_) return 0;
    if (StatusPattern(buffer.data(), n, end)) return 0;
    if (n == 2 * payload_ && StatusPattern(buffer.data() + payload_, payload_, end)) {
      for (uint8_t status : {ack, static_cast<uint8_t>(0x17)}) {
        if (StatusPattern(buffer.data(), payload_, status)) return 1;
      }
    }
    if (buffer[0] != ack) return 0;
    if (!StatusPattern(buffer.data() + n - payload_, payload_, end)) return 0;
    return CutAfterLastNonzero(buffer, n - payload_ - 1);
  }

  const Script &script_;
  const size_t payload_;
  size_t next_ = 0;
  size_t collected_ = 0;
};

// ---- the device --------------------------------------------------------------

// The product's device on a fresh machine, found and opened.
class OpenedDevice {
 public:
  explicit OpenedDevice(const Script &script) {
    winsim_reset();
    const int id = winsim_plug(kVendor, static_cast<unsigned>(script.productId), script.length);
    if (id <= 0 || device_.Search(kVendor, script.productId) != 1) Abort("the device was not found");
    if (script.length < 2) return;  // no payload: nothing is fetched
    for (const Fetch &fetch : script.fetches) {
      const int pushed =
          fetch.ok ? winsim_feature_push(id, fetch.report.data(), script.length) : winsim_feature_push_failure(id);
      if (pushed != 1) Abort("the report script was refused");
    }
  }
  ~OpenedDevice() { device_.Close(); }
  OpenedDevice(const OpenedDevice &) = delete;
  OpenedDevice &operator=(const OpenedDevice &) = delete;

  torva::HidFeatureDevice &Device() { return device_; }

  [[noreturn]] static void Abort(const char *what) {
    std::fprintf(stderr, "answer reader: %s\n", what);
    std::abort();
  }

 private:
  torva::HidFeatureDevice device_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  torva::fuzz::ByteReader input(data, size);
  const Script script = ReadScript(input);
  torva::SelectStatusBytes(script.statusProduct);
  const Expected expected = Model(script).Read();

  OpenedDevice opened(script);
  // A block of exactly `capacity` bytes, filled so that the zeroing shows.
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[script.capacity]);
  std::memset(buffer.get(), 0xAA, script.capacity);
  pauses.clear();
  const int32_t result = opened.Device().Read(buffer.get(), script.capacity);

  if (result != expected.result) {
    std::fprintf(stderr, "result %d, expected %d\n", result, expected.result);
    OpenedDevice::Abort("wrong result");
  }
  if (result < 0 || static_cast<uint32_t>(result) > script.capacity) OpenedDevice::Abort("result beyond the capacity");
  if (script.capacity > 0 && std::memcmp(buffer.get(), expected.buffer.data(), script.capacity) != 0) {
    OpenedDevice::Abort("the buffer differs from the collected payloads");
  }
  if (pauses.size() != expected.pauses || (!pauses.empty() && pauses[0] != 100)) {
    OpenedDevice::Abort("wrong pause before the first fetch");
  }
  return 0;
}
