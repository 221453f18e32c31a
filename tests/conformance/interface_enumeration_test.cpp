// The device search's SetupDi and HidD calls: the HID interface list and its
// end, the two-call SetupDiGetDeviceInterfaceDetailA (a first call without a
// buffer for the size, then the record whose cbSize is the fixed part's size
// of this width), the attributes, preparsed data and capabilities of an
// opened interface, and the HID calls on a handle that is no HID device.
//
// conformance_test runs these over the system's own interfaces: on Windows
// Wine's setupapi.dll and hid.dll, the reference for everything that needs
// no device of ours; conformance_device_test over a keyboard it plugs, on
// Windows through the test platform's DLLs.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "conformance/conformance_support.h"

namespace torva::conformance {
namespace {

constexpr DWORD kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
// The record's fixed part: 5 bytes on 32-bit Windows (the SDK packs it), 8 on
// 64-bit builds; cbSize must name this width's, not the other's.
constexpr DWORD kDetailSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
constexpr DWORD kOtherWidthsDetailSize = sizeof(void *) == 8 ? 5 : 8;
static_assert(kDetailSize == (sizeof(void *) == 8 ? 8u : 5u), "the SDK's record");
static_assert(kPathOffset == 4, "the path follows cbSize");
static_assert(sizeof(HIDD_ATTRIBUTES) == 12, "Size, the two IDs and the version, padded");

// Wine 8's own setupapi.dll checks cbSize before the buffer's size, and
// answers a buffer too small for the fixed part with ERROR_INSUFFICIENT_BUFFER
// where the documentation requires the fixed part and a NUL.
bool WineSetupApi() { return SystemModule("setupapi.dll", "TorvaSimulatedSetupApi"); }
// Wine 8's own hid.dll frees any pointer, null among them, with TRUE.
bool WineHid() { return SystemModule("hid.dll", "TorvaSimulatedHid"); }

// A SetupDi list of the present HID interfaces, destroyed when it goes.
class InterfaceList {
 public:
  InterfaceList() : list_(SetupDiGetClassDevsA(&kHidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {}
  ~InterfaceList() {
    if (Valid()) SetupDiDestroyDeviceInfoList(list_);
  }
  InterfaceList(const InterfaceList &) = delete;
  InterfaceList &operator=(const InterfaceList &) = delete;

  bool Valid() const { return list_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return list_; }
  HDEVINFO release() {
    HDEVINFO list = list_;
    list_ = INVALID_HANDLE_VALUE;
    return list;
  }

  // Every member, enumerated up to the end the list reports.
  std::vector<SP_DEVICE_INTERFACE_DATA> Members() const {
    std::vector<SP_DEVICE_INTERFACE_DATA> members;
    for (DWORD index = 0; index < 64; ++index) {
      SP_DEVICE_INTERFACE_DATA member{};
      member.cbSize = sizeof member;
      if (!SetupDiEnumDeviceInterfaces(list_, nullptr, &kHidClass, index, &member)) break;
      members.push_back(member);
    }
    return members;
  }

  // The member's path by the two calls, or "" when either fails.
  std::string PathOf(SP_DEVICE_INTERFACE_DATA member) const {
    DWORD required = 0;
    if (SetupDiGetDeviceInterfaceDetailA(list_, &member, nullptr, 0, &required, nullptr) || required <= kPathOffset) {
      return {};
    }
    std::vector<char> buffer(required);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buffer.data());
    detail->cbSize = kDetailSize;
    if (!SetupDiGetDeviceInterfaceDetailA(list_, &member, detail, required, nullptr, nullptr)) return {};
    return detail->DevicePath;
  }

 private:
  HDEVINFO list_;
};

class InterfaceEnumerationTest : public ::testing::Test {
 protected:
  void SetUp() override { PlugTestInterfaces(); }
  void TearDown() override { UnplugTestInterfaces(); }
};

TEST_F(InterfaceEnumerationTest, TheListEndsWithNoMoreItemsAndIsDestroyedOnce) {
  InterfaceList list;
  ASSERT_TRUE(list.Valid());
  const std::vector<SP_DEVICE_INTERFACE_DATA> members = list.Members();
  if (PluggedTestKeyboard().plugged) {
    EXPECT_GE(members.size(), 1u);
  }
  for (const SP_DEVICE_INTERFACE_DATA &member : members) {
    EXPECT_EQ(member.cbSize, sizeof member);
    EXPECT_TRUE(SameGuid(member.InterfaceClassGuid, kHidClass));
    EXPECT_NE(member.Flags & SPINT_ACTIVE, 0u);
  }
  const DWORD end = static_cast<DWORD>(members.size());
  for (const DWORD index : {end, end + 1, end + 100}) {
    SP_DEVICE_INTERFACE_DATA member{};
    member.cbSize = sizeof member;
    SetLastError(0);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(list.get(), nullptr, &kHidClass, index, &member)) << index;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS)) << index;
  }
  // Another interface class has no member in a list of HID interfaces.
  SP_DEVICE_INTERFACE_DATA other{};
  other.cbSize = sizeof other;
  SetLastError(0);
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(list.get(), nullptr, &kOtherClass, 0, &other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

  HDEVINFO destroyed = list.release();
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(destroyed));
  for (HDEVINFO stale : {destroyed, INVALID_HANDLE_VALUE, static_cast<HDEVINFO>(nullptr)}) {
    SetLastError(0);
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(stale));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

TEST_F(InterfaceEnumerationTest, AListNeedsAClassUnlessItAsksForAllClasses) {
  SetLastError(0);
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HDEVINFO all =
      SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(all, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(all));
}

TEST_F(InterfaceEnumerationTest, TheDetailRecordFollowsTheTwoCallProtocol) {
  InterfaceList list;
  ASSERT_TRUE(list.Valid());
  const std::vector<SP_DEVICE_INTERFACE_DATA> members = list.Members();
  if (members.empty()) GTEST_SKIP() << "no HID interface is present on this machine";
  for (SP_DEVICE_INTERFACE_DATA member : members) {
    // The first call: no buffer, the size it would need.
    DWORD required = 0;
    SetLastError(0);
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(list.get(), &member, nullptr, 0, &required, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_GT(required, kPathOffset + 1);
    SetLastError(0);
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(list.get(), &member, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << "the size may go unasked";
    SetLastError(0);
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(list.get(), &member, nullptr, 10, &required, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER)) << "no buffer, yet a size";

    std::vector<char> buffer(required + 16);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buffer.data());
    const struct {
      const char *what;
      DWORD cbSize;
      DWORD bufferSize;
      DWORD error;  // 0: the call succeeds
      bool wineDiffers;
    } cases[] = {
        {"the exact size", kDetailSize, required, 0, false},
        {"a larger buffer", kDetailSize, required + 16, 0, false},
        {"cbSize of the other width", kOtherWidthsDetailSize, required, ERROR_INVALID_USER_BUFFER, false},
        {"cbSize one over", kDetailSize + 1, required, ERROR_INVALID_USER_BUFFER, false},
        {"cbSize of the buffer", required, required, ERROR_INVALID_USER_BUFFER, false},
        {"cbSize 0", 0, required, ERROR_INVALID_USER_BUFFER, false},
        {"one byte short of the path", kDetailSize, required - 1, ERROR_INSUFFICIENT_BUFFER, false},
        {"room for the fixed part and a NUL", kDetailSize, kPathOffset + 1, ERROR_INSUFFICIENT_BUFFER, false},
        {"no room for the NUL", kDetailSize, kPathOffset, ERROR_INVALID_USER_BUFFER, true},
        {"a buffer of size 0", kDetailSize, 0, ERROR_INVALID_USER_BUFFER, true},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      if (c.wineDiffers && WineSetupApi()) continue;
      std::fill(buffer.begin(), buffer.end(), '\x55');
      detail->cbSize = c.cbSize;
      DWORD reported = 0;
      SetLastError(0);
      const BOOL done = SetupDiGetDeviceInterfaceDetailA(list.get(), &member, detail, c.bufferSize, &reported, nullptr);
      if (c.error == 0) {
        ASSERT_TRUE(done) << GetLastError();
        const std::string path = detail->DevicePath;
        EXPECT_EQ(kPathOffset + path.size() + 1, required) << "the size counts the path and its NUL";
        EXPECT_EQ(reported, required);
        EXPECT_NE(LowerCase(path).find("hid#vid_"), std::string::npos) << path;
      } else {
        EXPECT_FALSE(done);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.error == ERROR_INSUFFICIENT_BUFFER) {
          EXPECT_EQ(reported, required);
        }
      }
    }
  }
}

// The vendor and product IDs a device path names ("...hid#vid_05f9&pid_2030...").
bool IdsInPath(const std::string &path, unsigned *vendor, unsigned *product) {
  const std::string lower = LowerCase(path);
  const size_t at = lower.find("vid_");
  return at != std::string::npos && std::sscanf(lower.c_str() + at, "vid_%4x&pid_%4x", vendor, product) == 2;
}

TEST_F(InterfaceEnumerationTest, AnOpenedInterfaceGivesItsAttributesAndCapabilities) {
  GUID hid{};
  HidD_GetHidGuid(&hid);
  EXPECT_TRUE(SameGuid(hid, kHidClass));

  InterfaceList list;
  ASSERT_TRUE(list.Valid());
  int opened = 0;
  for (const SP_DEVICE_INTERFACE_DATA &member : list.Members()) {
    const std::string path = list.PathOf(member);
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty());
    // As the connector opens a keyboard: no access asked, sharing both ways.
    HANDLE device =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) continue;
    ++opened;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    EXPECT_TRUE(HidD_GetAttributes(device, &attributes));
    EXPECT_EQ(attributes.Size, sizeof attributes);
    unsigned vendor = 0;
    unsigned product = 0;
    if (IdsInPath(path, &vendor, &product)) {
      EXPECT_EQ(attributes.VendorID, vendor);
      EXPECT_EQ(attributes.ProductID, product);
    }
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    ASSERT_TRUE(HidD_GetPreparsedData(device, &preparsed));
    HIDP_CAPS caps{};
    EXPECT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
    const TestKeyboard keyboard = PluggedTestKeyboard();
    if (keyboard.plugged && vendor == keyboard.vendorId && product == keyboard.productId) {
      EXPECT_EQ(caps.FeatureReportByteLength, keyboard.featureReportLength);
    }
    EXPECT_TRUE(HidD_FreePreparsedData(preparsed));
    CloseHandle(device);
  }
  if (PluggedTestKeyboard().plugged) {
    EXPECT_GE(opened, 1);
  }
  if (opened == 0) GTEST_SKIP() << "no HID interface could be opened on this machine";
}

TEST_F(InterfaceEnumerationTest, HidCallsOnAHandleThatIsNoHidDeviceFailWithAnInvalidHandle) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const struct {
    const char *what;
    HANDLE handle;
  } handles[] = {{"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE}, {"null", nullptr}, {"an event", event}};
  for (const auto &h : handles) {
    SCOPED_TRACE(h.what);
    unsigned char report[9] = {0, 0x02, 0x41, 0x03};
    SetLastError(0);
    EXPECT_FALSE(HidD_SetFeature(h.handle, report, sizeof report));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(HidD_GetFeature(h.handle, report, sizeof report));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    SetLastError(0);
    EXPECT_FALSE(HidD_GetAttributes(h.handle, &attributes));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    SetLastError(0);
    EXPECT_FALSE(HidD_GetPreparsedData(h.handle, &preparsed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  CloseHandle(event);
  HIDP_CAPS caps{};
  EXPECT_EQ(HidP_GetCaps(nullptr, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);
  if (!WineHid()) {
    EXPECT_FALSE(HidD_FreePreparsedData(nullptr)) << "no preparsed data to free";
  }
}

}  // namespace
}  // namespace torva::conformance
