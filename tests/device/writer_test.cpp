// Writing a command as feature reports, and the settle delay after it.
#include <algorithm>
#include <chrono>

#include "device_fixture.h"

namespace torva::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

Bytes Sequence(size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(0x41 + i);
  return bytes;
}

using DeviceWriterTest = DeviceTest;

TEST_F(DeviceWriterTest, TwentyBytesGoOutAsThreeReportsOfNine) {
  const int id = PlugAndOpen(kProduct, 9);
  const Bytes data = Sequence(20);

  EXPECT_EQ(device.Write(data.data(), 20), 20);
  EXPECT_EQ(SentTo(id), Reports(9, {Bytes(data.begin(), data.begin() + 8), Bytes(data.begin() + 8, data.begin() + 16),
                                    Bytes(data.begin() + 16, data.end())}));
}

TEST_F(DeviceWriterTest, ReportsAreCutAtTheReportLength) {
  struct Case {
    int32_t length;
    int32_t result;
    size_t reports;
  };
  const Case cases[] = {
      {0, 0, 0},   // nothing sent, the settle delay still waited
      {-5, 0, 0},  // a negative length sends nothing either
      {8, 8, 1},   // exactly L-1: one full report, no fill
      {9, 9, 2},   // exactly L: the second report carries one byte and seven zeros
      {1, 1, 1},
  };
  const Bytes data = Sequence(16);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    winsim_reset();
    const int id = PlugAndOpen(kProduct, 9);

    EXPECT_EQ(device.Write(data.data(), c.length), c.result);

    std::vector<Bytes> payloads;
    for (int32_t offset = 0; offset < c.length; offset += 8) {
      payloads.emplace_back(data.begin() + offset, data.begin() + std::min(c.length, offset + 8));
    }
    ASSERT_EQ(payloads.size(), c.reports);
    EXPECT_EQ(SentTo(id), Reports(9, payloads));
  }
}

TEST_F(DeviceWriterTest, ZeroDataBytesAreSentUnchanged) {
  const int id = PlugAndOpen(kProduct, 9);
  const Bytes data = {0x00, 0x12, 0x00};
  EXPECT_EQ(device.Write(data.data(), 3), 3);
  EXPECT_EQ(SentTo(id), Report(9, data));
}

// Nothing to frame the data with: no report and no settle delay, however
// long DELAY is.
TEST_F(DeviceWriterTest, ReportLengthsWithoutRoomOrBeyondTheBufferSendNothingAndDoNotWait) {
  const unsigned lengths[] = {0, 1, 257, 300};
  const Bytes data = Sequence(4);
  for (unsigned length : lengths) {
    SCOPED_TRACE(length);
    winsim_reset();
    SetDelaySetting(3000);  // long, so that a Write that does not wait ends far below it on any machine
    const int id = PlugAndOpen(kProduct, length);

    const auto start = steady_clock::now();
    EXPECT_EQ(device.Write(data.data(), 4), 0);
    EXPECT_LT(steady_clock::now() - start, milliseconds(1500));
    EXPECT_TRUE(SentTo(id).empty());
  }
}

TEST_F(DeviceWriterTest, WriteOfNoDataStillWaitsTheSettleDelay) {
  SetDelaySetting(300);
  const int id = PlugAndOpen(kProduct, 9);
  const Bytes data = Sequence(4);
  for (int32_t length : {0, -5}) {
    SCOPED_TRACE(length);
    const auto start = steady_clock::now();
    EXPECT_EQ(device.Write(data.data(), length), 0);
    EXPECT_GE(steady_clock::now() - start, milliseconds(300));
  }
  EXPECT_TRUE(SentTo(id).empty());
}

TEST_F(DeviceWriterTest, LargestReportLengthIsUsedWhole) {
  const int id = PlugAndOpen(kProduct, 256);
  const Bytes data = Sequence(100);
  EXPECT_EQ(device.Write(data.data(), 100), 100);
  EXPECT_EQ(SentTo(id), Report(256, data));
}

TEST_F(DeviceWriterTest, DelaySettingHoldsTheWriterAfterTheLastReport) {
  SetDelaySetting(100);
  PlugAndOpen(kProduct, 9);
  const Bytes data = Sequence(4);

  const auto start = steady_clock::now();
  EXPECT_EQ(device.Write(data.data(), 4), 4);
  EXPECT_GE(steady_clock::now() - start, milliseconds(100));
}

TEST_F(DeviceWriterTest, RefusedReportsStillReturnTheLengthAfterTheSettleDelay) {
  SetDelaySetting(100);
  const int id = PlugAndOpen(kProduct, 9);
  const Bytes data = Sequence(20);
  winsim_fail("HidD_SetFeature", 3);

  const auto start = steady_clock::now();
  EXPECT_EQ(device.Write(data.data(), 20), 20);
  EXPECT_GE(steady_clock::now() - start, milliseconds(100));
  EXPECT_TRUE(SentTo(id).empty());
}

TEST_F(DeviceWriterTest, WriteToAnUnpluggedKeyboardStillReturnsTheLength) {
  const int id = PlugAndOpen(kProduct, 9);
  winsim_unplug(id);
  const Bytes data = Sequence(10);
  EXPECT_EQ(device.Write(data.data(), 10), 10);
  EXPECT_TRUE(SentTo(id).empty());
}

}  // namespace
}  // namespace torva::test
