// RegisterDeviceNotificationA as the device monitor calls it (a window and a
// DEV_BROADCAST_DEVICEINTERFACE_A filter for the HID interface class), what
// it refuses, and what the default window procedure answers to the device
// and power broadcasts the monitor hands on to it.
#include <gtest/gtest.h>

#include <cstddef>

#include "conformance/conformance_support.h"

namespace torva::conformance {
namespace {

// From dbt.h and pbt.h, beyond what the platform header carries.
constexpr WPARAM kDevNodesChanged = 0x0007;
constexpr WPARAM kQueryChangeConfig = 0x0017;
constexpr WPARAM kConfigChanged = 0x0018;
constexpr WPARAM kDeviceQueryRemoveFailed = 0x8002;
constexpr WPARAM kDeviceRemovePending = 0x8003;
constexpr WPARAM kQuerySuspend = 0x0000;
constexpr WPARAM kQuerySuspendFailed = 0x0002;
constexpr WPARAM kPowerStatusChange = 0x000A;

DEV_BROADCAST_DEVICEINTERFACE_A HidFilter() {
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kHidClass;
  return filter;
}

class DeviceNotificationTest : public ::testing::Test {
 protected:
  DeviceNotificationTest() : window_(CreateStaticWindow("Torva_Conformance_Notifications")) {}
  ~DeviceNotificationTest() override {
    if (window_ != nullptr) DestroyWindow(window_);
    DrainMessageQueue();
  }
  void SetUp() override { ASSERT_NE(window_, nullptr); }

  HWND window_;
};

TEST_F(DeviceNotificationTest, TheMonitorsFilterRegistersAWindowUntilUnregistered) {
  static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) == 28, "the header, then the class GUID");
  static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) == 32, "the size the monitor gives, on either width");
  for (const DWORD flags :
       {DEVICE_NOTIFY_WINDOW_HANDLE, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES}) {
    SCOPED_TRACE(flags);
    DEV_BROADCAST_DEVICEINTERFACE_A filter = HidFilter();
    HDEVNOTIFY notification = RegisterDeviceNotificationA(window_, &filter, flags);
    ASSERT_NE(notification, nullptr);
    // A second registration of the same window is a registration of its own.
    HDEVNOTIFY second = RegisterDeviceNotificationA(window_, &filter, flags);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, notification);
    EXPECT_TRUE(UnregisterDeviceNotification(second));
    EXPECT_TRUE(UnregisterDeviceNotification(notification));
  }
  EXPECT_FALSE(UnregisterDeviceNotification(nullptr));
}

TEST_F(DeviceNotificationTest, AFilterForNoInterfaceOrHandleIsRefused) {
  // Windows takes interface and handle filters only. (A filter shorter than
  // its record, or a handle filter, Wine 8 takes and winsim refuses; the
  // monitor gives neither.)
  for (const DWORD type : {DBT_DEVTYP_OEM, DBT_DEVTYP_VOLUME, DBT_DEVTYP_PORT}) {
    SCOPED_TRACE(type);
    DEV_BROADCAST_DEVICEINTERFACE_A filter = HidFilter();
    filter.dbcc_devicetype = type;
    SetLastError(0);
    EXPECT_EQ(RegisterDeviceNotificationA(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
}

TEST_F(DeviceNotificationTest, AWindowHandleThatNamesNoWindowOrAnUnknownFlagIsRefused) {
  DEV_BROADCAST_DEVICEINTERFACE_A filter = HidFilter();
  // (Which error each sets the documentation leaves open: Wine 8 sets
  // ERROR_INVALID_PARAMETER, winsim ERROR_INVALID_WINDOW_HANDLE for the window.)
  EXPECT_EQ(RegisterDeviceNotificationA(nullptr, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
  HWND gone = CreateStaticWindow("Torva_Conformance_Gone");
  ASSERT_NE(gone, nullptr);
  ASSERT_TRUE(DestroyWindow(gone));
  EXPECT_EQ(RegisterDeviceNotificationA(gone, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
  SetLastError(0);
  EXPECT_EQ(RegisterDeviceNotificationA(window_, &filter, 0x8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The monitor hands every broadcast on to DefWindowProcA, whose answer goes
// back to the system: for the queries (PBT_APMQUERYSUSPEND,
// DBT_DEVICEQUERYREMOVE, DBT_QUERYCHANGECONFIG) only BROADCAST_QUERY_DENY
// refuses, so its 0 grants them.
TEST_F(DeviceNotificationTest, TheDefaultProcedureAnswersEveryDeviceAndPowerBroadcastWithZero) {
  DEV_BROADCAST_DEVICEINTERFACE_A record = HidFilter();
  const LPARAM interfaceRecord = reinterpret_cast<LPARAM>(&record);
  const struct {
    const char *what;
    UINT message;
    WPARAM event;
    LPARAM data;
  } cases[] = {
      {"arrival", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, interfaceRecord},
      {"query remove", WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, interfaceRecord},
      {"query remove failed", WM_DEVICECHANGE, kDeviceQueryRemoveFailed, interfaceRecord},
      {"remove pending", WM_DEVICECHANGE, kDeviceRemovePending, interfaceRecord},
      {"remove complete", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, interfaceRecord},
      {"device nodes changed", WM_DEVICECHANGE, kDevNodesChanged, 0},
      {"query change config", WM_DEVICECHANGE, kQueryChangeConfig, 0},
      {"config changed", WM_DEVICECHANGE, kConfigChanged, 0},
      {"query suspend", WM_POWERBROADCAST, kQuerySuspend, 0},
      {"query suspend failed", WM_POWERBROADCAST, kQuerySuspendFailed, 0},
      {"suspend", WM_POWERBROADCAST, PBT_APMSUSPEND, 0},
      {"resume automatic", WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0},
      {"resume suspend", WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0},
      {"power status change", WM_POWERBROADCAST, kPowerStatusChange, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DefWindowProcA(window_, c.message, c.event, c.data), 0);
    // The static control's own procedure, which the monitor replaces, too.
    EXPECT_EQ(SendMessageA(window_, c.message, c.event, c.data), 0);
  }
}

}  // namespace
}  // namespace torva::conformance
