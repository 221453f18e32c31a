// Fetching and classifying the keyboard's answer in both framings.
#include <chrono>

#include "device/status_bytes.h"
#include "device_fixture.h"

namespace torva::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr unsigned kEndMarkedProduct = 0x2031;
constexpr unsigned kAlternateStatusProduct = 0x640;
constexpr unsigned char kSentinel = 0xAA;

struct Case {
  const char *what;
  unsigned productId;
  uint32_t capacity;
  std::vector<Bytes> answer;  // payloads of the reports the keyboard gives
  int32_t result;
  Bytes collected;  // the buffer's start; the rest up to capacity must be 0x00
};

class DeviceReaderTest : public DeviceTest {
 protected:
  // Runs one case on a fresh keyboard with 9-byte reports. The buffer is
  // larger than `capacity` and prefilled, to show that nothing is written
  // beyond it.
  void Run(const Case &c) {
    SCOPED_TRACE(c.what);
    device.Close();
    winsim_reset();
    const int id = PlugAndOpen(c.productId, 9);
    PushAnswer(id, 9, c.answer);
    Bytes buffer(c.capacity + 16, kSentinel);

    EXPECT_EQ(device.Read(buffer.data(), c.capacity), c.result);

    Bytes expected = c.collected;
    expected.resize(c.capacity, 0x00);
    expected.resize(c.capacity + 16, kSentinel);
    EXPECT_EQ(buffer, expected);
  }
};

TEST_F(DeviceReaderTest, EndMarkedAnswers) {
  const Case cases[] = {
      {"data answer over two reports",
       kEndMarkedProduct,
       1024,
       {{0x06, 0x41, 0x42, 0x43}, {0x44, 0x45}, {0x15}},
       10,
       {0x06, 0x41, 0x42, 0x43, 0, 0, 0, 0, 0x44, 0x45, 0, 0, 0, 0, 0, 0, 0x15}},
      {"acknowledge, then end report", kEndMarkedProduct, 1024, {{0x06}, {0x15}}, 1, {0x06, 0, 0, 0, 0, 0, 0, 0, 0x15}},
      {"end report alone", kEndMarkedProduct, 1024, {{0x15}}, 0, {0x15}},
      {"0x17, then end report", kEndMarkedProduct, 1024, {{0x17}, {0x15}}, 1, {0x17, 0, 0, 0, 0, 0, 0, 0, 0x15}},
      {"0x17 before more than one report",
       kEndMarkedProduct,
       1024,
       {{0x17}, {0x41}, {0x15}},
       0,
       {0x17, 0, 0, 0, 0, 0, 0, 0, 0x41, 0, 0, 0, 0, 0, 0, 0, 0x15}},
      {"data answer of zeros after the acknowledge",
       kEndMarkedProduct,
       1024,
       {{0x06}, {}, {0x15}},
       1,
       Bytes{0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x15}},
      {"data answer without the acknowledge",
       kEndMarkedProduct,
       1024,
       {{0x41, 0x42}, {0x15}},
       0,
       {0x41, 0x42, 0, 0, 0, 0, 0, 0, 0x15}},
      {"no answer: zero reports until the buffer is full", kEndMarkedProduct, 1024, {}, 0, {}},
      {"capacity not a multiple of the payload",
       kEndMarkedProduct,
       10,
       {{0x06, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11}, {0x15}},
       0,
       {0x06, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case &c : cases) Run(c);
}

TEST_F(DeviceReaderTest, ZeroTerminatedAnswers) {
  const Case cases[] = {
      {"data answer", kProduct, 1024, {{0x06, 0x31, 0x32}, {}}, 3, {0x06, 0x31, 0x32}},
      {"data answer over two reports",
       kProduct,
       1024,
       {{0x06, 1, 2, 3, 4, 5, 6, 7}, {8}, {}},
       9,
       {0x06, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"end byte alone is a status answer", kProduct, 1024, {{0x15}, {}}, 1, {0x15}},
      {"acknowledge alone", kProduct, 1024, {{0x06}, {}}, 1, {0x06}},
      {"0x17 alone", kProduct, 1024, {{0x17}}, 1, {0x17}},
      {"all-zero first report", kProduct, 1024, {{}, {0x06, 0x31}}, 0, {}},
      {"data answer without the acknowledge", kProduct, 1024, {{0x41, 0x42}, {}}, 0, {0x41, 0x42}},
      {"capacity not a multiple of the payload",
       kProduct,
       10,
       {{0x06, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11}},
       10,
       {0x06, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"less than one payload of room", kProduct, 4, {{0x06, 1, 2, 3, 4}}, 0, {0x06, 1, 2, 3}},
  };
  for (const Case &c : cases) Run(c);
}

TEST_F(DeviceReaderTest, AFetchFailingMidwayEndsCollectingOnlyInZeroTerminatedMode) {
  // Two good reports, a failed fetch, then a report that must not be taken
  // (zero-terminated) or that follows a report of zeros (end-marked, where
  // a failed fetch counts as one).
  struct FailureCase {
    unsigned productId;
    std::vector<Bytes> after;
    int32_t result;
    Bytes collected;
  };
  const FailureCase cases[] = {
      {kProduct, {{0x41}, {}}, 10, {0x06, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {kEndMarkedProduct, {{0x15}}, 10, {0x06, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0,   0,
                                         0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x15}},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.productId);
    device.Close();
    winsim_reset();
    const int id = PlugAndOpen(c.productId, 9);
    PushAnswer(id, 9, {{0x06, 1, 2, 3, 4, 5, 6, 7}, {8, 9}});
    ASSERT_EQ(winsim_feature_push_failure(id), 1);
    PushAnswer(id, 9, c.after);
    Bytes buffer(1024, kSentinel);
    EXPECT_EQ(device.Read(buffer.data(), 1024), c.result);
    Bytes expected = c.collected;
    expected.resize(1024, 0x00);
    EXPECT_EQ(buffer, expected);
  }
}

TEST_F(DeviceReaderTest, ProductWithAlternateStatusBytesOpensDataAnswersWith0x60Only) {
  SelectStatusBytes(kAlternateStatusProduct);
  const Case cases[] = {
      {"0x06 opens nothing",
       kAlternateStatusProduct,
       1024,
       {{0x06, 0x41}, {0xE0}},
       0,
       {0x06, 0x41, 0, 0, 0, 0, 0, 0, 0xE0}},
      {"0x60 data answer",
       kAlternateStatusProduct,
       1024,
       {{0x60, 0x41}, {0xE0}},
       2,
       {0x60, 0x41, 0, 0, 0, 0, 0, 0, 0xE0}},
      {"0x15 is no end report but data",
       kAlternateStatusProduct,
       1024,
       {{0x60}, {0x15}, {0xE0}},
       9,
       {0x60, 0, 0, 0, 0, 0, 0, 0, 0x15, 0, 0, 0, 0, 0, 0, 0, 0xE0}},
  };
  for (const Case &c : cases) Run(c);
}

TEST_F(DeviceReaderTest, ReportLengthsWithoutPayloadOrBeyondTheBufferGiveZeroAndAZeroedBuffer) {
  for (unsigned length : {0u, 1u, 257u}) {
    SCOPED_TRACE(length);
    device.Close();
    winsim_reset();
    const int id = PlugAndOpen(kEndMarkedProduct, length);
    if (length > 1) winsim_feature_push(id, Bytes{0, 0x06}.data(), 2);
    Bytes buffer(64, kSentinel);
    EXPECT_EQ(device.Read(buffer.data(), 32), 0);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 32), Bytes(32, 0));
    EXPECT_EQ(Bytes(buffer.begin() + 32, buffer.end()), Bytes(32, kSentinel));
  }
}

TEST_F(DeviceReaderTest, ZeroTerminatedModeWaitsBeforeTheFirstFetch) {
  const int id = PlugAndOpen(kProduct, 9);
  PushAnswer(id, 9, {{0x06}, {}});
  Bytes buffer(1024);

  const auto start = steady_clock::now();
  EXPECT_EQ(device.Read(buffer.data(), 1024), 1);
  EXPECT_GE(steady_clock::now() - start, milliseconds(100));
}

// The pause before the first fetch belongs to zero-terminated mode alone.
TEST_F(DeviceReaderTest, EndMarkedModeFetchesAtOnce) {
  const int id = PlugAndOpen(kEndMarkedProduct, 9);
  PushAnswer(id, 9, {{0x06, 0x41}, {0x15}});
  Bytes buffer(1024);

  const auto start = steady_clock::now();
  EXPECT_EQ(device.Read(buffer.data(), 1024), 2);
  EXPECT_LT(steady_clock::now() - start, milliseconds(60));
}

TEST_F(DeviceReaderTest, UnpluggedKeyboardGivesNoAnswer) {
  for (unsigned product : {kProduct, kEndMarkedProduct}) {
    SCOPED_TRACE(product);
    device.Close();
    winsim_reset();
    const int id = PlugAndOpen(product, 9);
    PushAnswer(id, 9, {{0x06}, {0x15}});
    winsim_unplug(id);
    Bytes buffer(1024, kSentinel);
    EXPECT_EQ(device.Read(buffer.data(), 1024), 0);
    EXPECT_EQ(buffer, Bytes(1024, 0));
  }
}

}  // namespace
}  // namespace torva::test
