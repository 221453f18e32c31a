// Finding the keyboard's interface among the HID interfaces present, what a
// failed search leaves behind, and Close.
#include <chrono>
#include <string>

#include "device_fixture.h"

namespace torva::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr unsigned kMouseVendor = 0x046D;
constexpr unsigned kMouseProduct = 0xC077;
constexpr DWORD kDefaultDelayMs = 25;  // what an absent DELAY setting gives

std::string PathOf(const char *name) {
  return std::string("\\\\?\\hid#") + name + "#7&1c2d3e4f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

using DeviceSearchTest = DeviceTest;

TEST_F(DeviceSearchTest, FindsTheKeyboardBehindUnrelatedInterfaces) {
  const std::string keyboardPath = PathOf("vid_05f9&pid_2030&col02");
  winsim_plug(kMouseVendor, kMouseProduct, 0);
  winsim_plug(kVendor, kProduct + 1, 9);  // same vendor, another product
  winsim_plug_with_path(kVendor, kProduct, 9, keyboardPath.c_str());
  const int baseline = winsim_live_handles();

  ASSERT_EQ(device.Search(kVendor, kProduct), 1);

  EXPECT_NE(device.Handle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(device.DevicePath(), keyboardPath);
  EXPECT_EQ(device.Caps().FeatureReportByteLength, 9);
  EXPECT_EQ(device.VendorId(), static_cast<int32_t>(kVendor));
  EXPECT_EQ(device.ProductId(), static_cast<int32_t>(kProduct));
  EXPECT_TRUE(device.IsOpened());
  EXPECT_EQ(device.SettleDelayMs(), kDefaultDelayMs);
  EXPECT_EQ(winsim_live_handles(), baseline + 1);  // the device handle, nothing else
}

TEST_F(DeviceSearchTest, FirstOfTwoInterfacesWithTheSameIdsWinsEvenWithoutFeatureReports) {
  const std::string first = PathOf("vid_05f9&pid_2030&col01");
  const std::string second = PathOf("vid_05f9&pid_2030&col02");
  winsim_plug_with_path(kVendor, kProduct, 0, first.c_str());
  winsim_plug_with_path(kVendor, kProduct, 9, second.c_str());

  ASSERT_EQ(device.Search(kVendor, kProduct), 1);
  EXPECT_EQ(device.DevicePath(), first);
  EXPECT_EQ(device.Caps().FeatureReportByteLength, 0);
}

TEST_F(DeviceSearchTest, NothingMatchingLeavesEverythingButTheSettleDelay) {
  struct Case {
    const char *what;
    bool keyboardPlugged;
    int32_t vendorId;
    int32_t productId;
  };
  const Case cases[] = {
      {"no interface at all", false, kVendor, kProduct},
      {"vendor ID beyond 16 bits", true, 0x10000 + kVendor, kProduct},
      {"product ID beyond 16 bits", true, kVendor, 0x10000 + kProduct},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    winsim_reset();
    if (c.keyboardPlugged) winsim_plug(kVendor, kProduct, 9);
    HidFeatureDevice fresh;
    const int baseline = winsim_live_handles();

    EXPECT_EQ(fresh.Search(c.vendorId, c.productId), 0);
    EXPECT_EQ(fresh.Handle(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(fresh.IsOpened());
    EXPECT_EQ(fresh.VendorId(), 0);
    EXPECT_EQ(fresh.ProductId(), 0);
    EXPECT_EQ(fresh.Caps().FeatureReportByteLength, 0);
    EXPECT_EQ(fresh.SettleDelayMs(), kDefaultDelayMs);
    EXPECT_EQ(winsim_live_handles(), baseline);
  }
}

TEST_F(DeviceSearchTest, InterfaceThatCannotBeOpenedIsSkipped) {
  winsim_plug(kVendor, kProduct, 9);
  winsim_plug(kVendor, kProduct, 17);
  winsim_fail("CreateFileA", 1);

  ASSERT_EQ(device.Search(kVendor, kProduct), 1);
  EXPECT_EQ(device.Caps().FeatureReportByteLength, 17);
}

TEST_F(DeviceSearchTest, SearchingAgainReplacesTheHandle) {
  winsim_plug(kVendor, kProduct, 9);
  ASSERT_EQ(device.Search(kVendor, kProduct), 1);
  const HANDLE first = device.Handle();
  const int held = winsim_live_handles();

  ASSERT_EQ(device.Search(kVendor, kProduct), 1);
  EXPECT_NE(device.Handle(), first);
  EXPECT_EQ(winsim_live_handles(), held);  // the old handle was closed
}

// DELAY is read at every search, not once: a change between two searches
// takes effect at the second, and the writer waits the new value. A setting
// that is gone by the third search leaves the value of the second.
TEST_F(DeviceSearchTest, DelaySettingIsReadAfreshAtEverySearch) {
  winsim_plug(kVendor, kProduct, 9);
  SetDelaySetting(100);
  ASSERT_EQ(device.Search(kVendor, kProduct), 1);
  EXPECT_EQ(device.SettleDelayMs(), 100u);

  SetDelaySetting(300);
  EXPECT_EQ(device.SettleDelayMs(), 100u);  // until the next search
  ASSERT_EQ(device.Search(kVendor, kProduct), 1);
  EXPECT_EQ(device.SettleDelayMs(), 300u);
  const unsigned char command[] = {'S'};
  const auto start = steady_clock::now();
  EXPECT_EQ(device.Write(command, 1), 1);
  EXPECT_GE(steady_clock::now() - start, milliseconds(300));

  ASSERT_EQ(winsim_registry_delete("SOFTWARE\\opos_common\\torva", "DELAY"), 1);
  ASSERT_EQ(device.Search(kVendor, kProduct), 1);
  EXPECT_EQ(device.SettleDelayMs(), 300u);
}

TEST_F(DeviceSearchTest, LongDevicePathIsStoredCutTo255Characters) {
  std::string path = PathOf("vid_05f9&pid_2030");
  path.insert(path.find('#', 8), std::string(300, 'x'));
  ASSERT_GE(path.size(), 300u);
  winsim_plug_with_path(kVendor, kProduct, 9, path.c_str());

  ASSERT_EQ(device.Search(kVendor, kProduct), 1);
  EXPECT_EQ(device.DevicePath(), path.substr(0, 255));
}

TEST_F(DeviceSearchTest, CloseReleasesTheHandleAndKeepsCapsAndSettleDelay) {
  const int baseline = winsim_live_handles();
  PlugAndOpen(kProduct, 9);

  for (int round = 0; round < 2; ++round) {  // the second Close finds nothing to close
    SCOPED_TRACE(round);
    device.Close();
    EXPECT_EQ(device.Handle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(device.DevicePath(), "");
    EXPECT_EQ(device.VendorId(), 0);
    EXPECT_EQ(device.ProductId(), 0);
    EXPECT_FALSE(device.IsOpened());
    EXPECT_EQ(device.Caps().FeatureReportByteLength, 9);
    EXPECT_EQ(device.SettleDelayMs(), kDefaultDelayMs);
    EXPECT_EQ(winsim_live_handles(), baseline);
  }
}

// Each failure of a platform call the search makes, injected while the
// object is open on another keyboard: what the failed search returns and
// leaves, and that it holds nothing it should not.
TEST_F(DeviceSearchTest, FailedPlatformCallsLeaveTheFieldsAsDocumented) {
  constexpr int32_t kOtherVendor = 0x1234;
  constexpr int32_t kOtherProduct = 0x5678;
  enum class Held { OldHandle, Nothing };
  enum class Ids { Other, Keyboard };
  struct Case {
    const char *function;
    int count;  // the detail call is made twice per interface
    Held held;
    bool opened;
    Ids ids;
    bool keyboardPath;
  };
  const Case cases[] = {
      {"SetupDiGetClassDevsA", 1, Held::OldHandle, true, Ids::Other, false},
      {"SetupDiEnumDeviceInterfaces", 1, Held::OldHandle, true, Ids::Other, false},
      {"SetupDiGetDeviceInterfaceDetailA", 2, Held::OldHandle, true, Ids::Other, false},
      {"CreateFileA", 1, Held::Nothing, false, Ids::Other, false},  // walk ends with no match
      {"HidD_GetAttributes", 1, Held::Nothing, false, Ids::Other, false},
      {"HidD_GetPreparsedData", 1, Held::Nothing, true, Ids::Keyboard, true},
      {"HidP_GetCaps", 1, Held::Nothing, true, Ids::Keyboard, true},
  };
  const std::string keyboardPath = PathOf("vid_05f9&pid_2030");
  const std::string otherPath = PathOf("vid_1234&pid_5678");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.function);
    winsim_reset();
    winsim_plug_with_path(kVendor, kProduct, 9, keyboardPath.c_str());
    winsim_plug_with_path(kOtherVendor, kOtherProduct, 17, otherPath.c_str());
    HidFeatureDevice subject;
    const int baseline = winsim_live_handles();
    ASSERT_EQ(subject.Search(kOtherVendor, kOtherProduct), 1);
    const HANDLE oldHandle = subject.Handle();

    ASSERT_EQ(winsim_fail(c.function, c.count), 1);
    EXPECT_EQ(subject.Search(kVendor, kProduct), 0);

    EXPECT_EQ(subject.Handle(), c.held == Held::OldHandle ? oldHandle : INVALID_HANDLE_VALUE);
    EXPECT_EQ(subject.IsOpened(), c.opened);
    EXPECT_EQ(subject.VendorId(), c.ids == Ids::Keyboard ? static_cast<int32_t>(kVendor) : kOtherVendor);
    EXPECT_EQ(subject.ProductId(), c.ids == Ids::Keyboard ? static_cast<int32_t>(kProduct) : kOtherProduct);
    EXPECT_EQ(subject.DevicePath(), c.keyboardPath ? keyboardPath : otherPath);
    // No list, detail record or preparsed data left over, the old handle
    // closed unless kept.
    EXPECT_EQ(winsim_live_handles(), baseline + (c.held == Held::OldHandle ? 1 : 0));
    subject.Close();
    EXPECT_EQ(winsim_live_handles(), baseline);
  }
}

}  // namespace
}  // namespace torva::test
