// The broadcasts that reach a monitor's hidden window: device-interface
// arrival and removal for the class it registered for, and suspend and
// resume for every top-level window. Each control call returns once the
// window's procedure has handled the message.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/simulated_machine.h"
#include "winsim/control.h"

namespace {

const GUID kHidClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
const GUID kOtherClass = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr const char *kPath = "\\\\?\\hid#vid_05f9&pid_2030&col01#test#{4d1e55b2-f16f-11cf-88cb-001111000030}";

struct Heard {
  std::mutex lock;
  std::vector<std::string> lines;
  DWORD thread = 0;
};
Heard heard;

void Note(const std::string &line) {
  std::lock_guard<std::mutex> guard(heard.lock);
  heard.lines.push_back(line);
  heard.thread = GetCurrentThreadId();
}

std::vector<std::string> Lines() {
  std::lock_guard<std::mutex> guard(heard.lock);
  return heard.lines;
}

LRESULT CALLBACK MonitorProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE) {
    const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(lParam);
    if (header != nullptr && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
      const auto *deviceInterface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A *>(lParam);
      const bool hid = std::memcmp(&deviceInterface->dbcc_classguid, &kHidClass, sizeof(GUID)) == 0;
      // The size counts the name and its NUL.
      const bool sized = header->dbch_size == offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) +
                                                  std::strlen(deviceInterface->dbcc_name) + 1;
      Note((wParam == DBT_DEVICEARRIVAL ? "arrival " : wParam == DBT_DEVICEREMOVECOMPLETE ? "remove " : "other ") +
           std::string(hid && sized ? "hid " : "? ") + deviceInterface->dbcc_name);
    }
  } else if (message == WM_POWERBROADCAST) {
    Note(wParam == PBT_APMSUSPEND ? "suspend" : wParam == PBT_APMRESUMEAUTOMATIC ? "resume" : "power");
  } else if (message == WM_DESTROY) {
    PostQuitMessage(0);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// A hidden "STATIC" window on a pumping thread of its own, registered for
// one device-interface class.
class MonitorWindow {
 public:
  explicit MonitorWindow(const GUID &interfaceClass) : interfaceClass_(interfaceClass) {
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &MonitorWindow::Main, this, 0, &threadId_);
    WaitForSingleObject(ready_, 5000);
  }
  ~MonitorWindow() {
    if (window_ != nullptr) SendMessageA(window_, WM_CLOSE, 0, 0);  // DefWindowProcA destroys it
    WaitForSingleObject(thread_, 5000);
    CloseHandle(thread_);
    CloseHandle(ready_);
  }
  MonitorWindow(const MonitorWindow &) = delete;
  MonitorWindow &operator=(const MonitorWindow &) = delete;

  bool Registered() const { return notification_ != nullptr; }
  DWORD ThreadId() const { return threadId_; }
  void Unregister() { SendMessageA(window_, WM_APP, 0, 0); }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
      auto *self = reinterpret_cast<MonitorWindow *>(GetWindowLongPtrA(window, GWLP_USERDATA));
      UnregisterDeviceNotification(self->notification_);
      self->notification_ = nullptr;
      return 0;
    }
    return MonitorProcedure(window, message, wParam, lParam);
  }

  static DWORD WINAPI Main(LPVOID raw) {
    auto *self = static_cast<MonitorWindow *>(raw);
    self->window_ = CreateWindowExA(0, "STATIC", "Device_Monitor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(self->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    SetWindowLongPtrA(self->window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MonitorWindow::Procedure));
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = self->interfaceClass_;
    self->notification_ = RegisterDeviceNotificationA(self->window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    SetEvent(self->ready_);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    if (self->notification_ != nullptr) UnregisterDeviceNotification(self->notification_);
    return 0;
  }

  const GUID interfaceClass_;
  HANDLE ready_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  HWND window_ = nullptr;
  HDEVNOTIFY notification_ = nullptr;
};

class DeviceBroadcastTest : public torva::test::SimulatedMachine {
 protected:
  DeviceBroadcastTest() {
    std::lock_guard<std::mutex> guard(heard.lock);
    heard.lines.clear();
  }
};

TEST_F(DeviceBroadcastTest, PlugAndUnplugReachTheRegisteredWindowOnItsThread) {
  MonitorWindow monitor(kHidClass);
  ASSERT_TRUE(monitor.Registered());
  const int device = winsim_plug_with_path(0x5F9, 0x2030, 9, kPath);
  ASSERT_GT(device, 0);
  // Handled by the time the plug returns.
  EXPECT_EQ(Lines(), std::vector<std::string>{std::string("arrival hid ") + kPath});
  EXPECT_EQ(heard.thread, monitor.ThreadId());
  ASSERT_EQ(winsim_unplug(device), 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{std::string("arrival hid ") + kPath, std::string("remove hid ") + kPath}));
}

TEST_F(DeviceBroadcastTest, OtherClassesAndUnregisteredWindowsHearNothing) {
  MonitorWindow other(kOtherClass);
  MonitorWindow unregistered(kHidClass);
  unregistered.Unregister();
  const int handlesBefore = winsim_live_handles();
  const int device = winsim_plug(0x5F9, 0x2030, 9);
  ASSERT_GT(device, 0);
  ASSERT_EQ(winsim_unplug(device), 1);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(winsim_live_handles(), handlesBefore);
}

TEST_F(DeviceBroadcastTest, SuspendAndResumeReachEveryTopLevelWindow) {
  MonitorWindow first(kHidClass);
  MonitorWindow second(kOtherClass);
  ASSERT_EQ(winsim_suspend(), 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"suspend", "suspend"}));
  ASSERT_EQ(winsim_resume(), 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"suspend", "suspend", "resume", "resume"}));
}

TEST_F(DeviceBroadcastTest, RegistrationNeedsAWindowAndAnInterfaceFilter) {
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kHidClass;
  EXPECT_EQ(RegisterDeviceNotificationA(nullptr, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
  HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  filter.dbcc_devicetype = DBT_DEVTYP_VOLUME;
  EXPECT_EQ(RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
  EXPECT_FALSE(UnregisterDeviceNotification(nullptr));
  EXPECT_TRUE(DestroyWindow(window));
  MSG quit;
  while (PeekMessageA(&quit, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(WindowLongTest, SetWindowLongCannotCarryAProcedureWhereAPointerIsWider) {
  HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  if (sizeof(WNDPROC) > sizeof(LONG)) {
    SetLastError(0);
    EXPECT_EQ(SetWindowLongA(window, GWL_WNDPROC, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  }
  EXPECT_TRUE(DestroyWindow(window));
}

}  // namespace
