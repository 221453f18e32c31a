// The broadcasts that reach a monitor's hidden window: the device-tree change
// that every top-level window hears and the device-interface arrival and
// removal for the class it registered for, when a device is plugged or
// unplugged; suspend and resume; and the device and power events a monitor
// must ignore. Each control call returns once every window's procedure has
// handled what it sent.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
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

// From dbt.h and winuser.h, beyond what the platform header carries.
constexpr unsigned kDevNodesChanged = 0x0007;
constexpr unsigned kDeviceTypeHandle = 6;
constexpr unsigned kPowerStatusChange = 0x000A;
constexpr unsigned kPowerSettingChange = 0x8013;

// What the windows heard, each line "<window>: <what>", in the order heard.
struct Heard {
  std::mutex lock;
  std::vector<std::string> lines;
  std::string lastName;  // of the last device-interface record
  DWORD thread = 0;      // that heard the last line
};
Heard heard;

std::vector<std::string> Lines() {
  std::lock_guard<std::mutex> guard(heard.lock);
  return heard.lines;
}

std::string EventName(WPARAM event) {
  switch (event) {
    case DBT_DEVICEARRIVAL:
      return "arrival";
    case DBT_DEVICEQUERYREMOVE:
      return "query-remove";
    case DBT_DEVICEREMOVECOMPLETE:
      return "remove";
    default:
      return "event " + std::to_string(event);
  }
}

std::string PowerName(WPARAM event) {
  switch (event) {
    case PBT_APMSUSPEND:
      return "suspend";
    case PBT_APMRESUMEAUTOMATIC:
      return "resume automatic";
    case PBT_APMRESUMESUSPEND:
      return "resume suspend";
    default:
      return "power " + std::to_string(event);
  }
}

// Notes a device-change or power message; false for any other message.
bool Note(const char *window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::string what;
  std::string name;
  if (message == WM_POWERBROADCAST) {
    what = PowerName(wParam) + (lParam == 0 ? "" : " with data");
  } else if (message == WM_DEVICECHANGE && lParam == 0) {
    what = wParam == kDevNodesChanged ? "devnodes" : EventName(wParam) + " without data";
  } else if (message == WM_DEVICECHANGE) {
    const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(lParam);
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
      const auto *deviceInterface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A *>(lParam);
      const bool hid = std::memcmp(&deviceInterface->dbcc_classguid, &kHidClass, sizeof(GUID)) == 0;
      // The size counts the name and its NUL.
      const bool sized = header->dbch_size == offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) +
                                                  std::strlen(deviceInterface->dbcc_name) + 1;
      what = EventName(wParam) + (hid && sized ? " hid" : " ?");
      name = deviceInterface->dbcc_name;
    } else {
      what = EventName(wParam) + " type " + std::to_string(header->dbch_devicetype) + " size " +
             std::to_string(header->dbch_size);
    }
  } else {
    return false;
  }
  std::lock_guard<std::mutex> guard(heard.lock);
  heard.lines.push_back(std::string(window) + ": " + what);
  if (!name.empty()) heard.lastName = name;
  heard.thread = GetCurrentThreadId();
  return true;
}

// A hidden "STATIC" window with a replaced procedure on a pumping thread of
// its own, registered for one device-interface class, as a device monitor
// makes it. Its procedure can take its time over each broadcast.
class MonitorWindow {
 public:
  MonitorWindow(const char *name, const GUID &interfaceClass, DWORD handlingMs = 0)
      : name_(name), interfaceClass_(interfaceClass), handlingMs_(handlingMs) {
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
  HWND Window() const { return window_; }
  void Unregister() { SendMessageA(window_, WM_APP, 0, 0); }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto *self = reinterpret_cast<MonitorWindow *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_APP) {
      UnregisterDeviceNotification(self->notification_);
      self->notification_ = nullptr;
      return 0;
    }
    if (message == WM_DEVICECHANGE || message == WM_POWERBROADCAST) Sleep(self->handlingMs_);
    Note(self->name_, message, wParam, lParam);
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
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

  const char *const name_;
  const GUID interfaceClass_;
  const DWORD handlingMs_;
  HANDLE ready_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  HWND window_ = nullptr;
  HDEVNOTIFY notification_ = nullptr;
};

LRESULT CALLBACK ChildProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Note("child", message, wParam, lParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

class DeviceBroadcastTest : public torva::test::SimulatedMachine {
 protected:
  DeviceBroadcastTest() {
    std::lock_guard<std::mutex> guard(heard.lock);
    heard.lines.clear();
    heard.lastName.clear();
  }
};

using Sequence = std::vector<std::string>;

TEST_F(DeviceBroadcastTest, EachControlReturnsOnceASlowWindowHasHandledAllItSent) {
  // Each broadcast takes the window's procedure 40 ms on its own thread: a
  // control that did not wait for it would return before the lines are in.
  MonitorWindow monitor("hid", kHidClass, 40);
  ASSERT_TRUE(monitor.Registered());
  int device = 0;
  const struct {
    const char *control;
    std::function<int()> call;
    Sequence lines;
  } cases[] = {
      {"plug",
       [&] { return device = winsim_plug_with_path(0x5F9, 0x2030, 9, kPath); },
       {"hid: devnodes", "hid: arrival hid"}},
      {"unplug", [&] { return winsim_unplug(device); }, {"hid: remove hid", "hid: devnodes"}},
      {"suspend", [] { return winsim_suspend(); }, {"hid: suspend"}},
      {"resume", [] { return winsim_resume(); }, {"hid: resume automatic", "hid: resume suspend"}},
      {"device event",
       [] { return winsim_device_event(DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME); },
       {"hid: arrival type 2 size 20"}},
      {"power event", [] { return winsim_power_event(PBT_APMRESUMESUSPEND); }, {"hid: resume suspend"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.control);
    {
      std::lock_guard<std::mutex> guard(heard.lock);
      heard.lines.clear();
    }
    EXPECT_GT(c.call(), 0);
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(heard.thread, monitor.ThreadId()) << "handled on the window's own thread";
  }
  EXPECT_EQ(heard.lastName, kPath);
}

TEST_F(DeviceBroadcastTest, EveryTopLevelWindowHearsTheTreeChangeAndOnlyTheRegisteredOneTheInterface) {
  MonitorWindow hid("hid", kHidClass);
  MonitorWindow other("other", kOtherClass);
  MonitorWindow unregistered("none", kHidClass);
  unregistered.Unregister();
  // A child window is no top-level window: broadcasts pass it by.
  HWND child = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, hid.Window(), nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ChildProcedure));
  const int handlesBefore = winsim_live_handles();

  const int device = winsim_plug(0x5F9, 0x2030, 9);
  ASSERT_GT(device, 0);
  ASSERT_EQ(winsim_unplug(device), 1);
  EXPECT_EQ(Lines(), (Sequence{"hid: devnodes", "other: devnodes", "none: devnodes", "hid: arrival hid",
                               "hid: remove hid", "hid: devnodes", "other: devnodes", "none: devnodes"}));
  EXPECT_EQ(winsim_live_handles(), handlesBefore);
  EXPECT_TRUE(DestroyWindow(child));
}

TEST_F(DeviceBroadcastTest, PowerEventsReachEveryTopLevelWindow) {
  MonitorWindow first("first", kHidClass);
  MonitorWindow second("second", kOtherClass);
  ASSERT_EQ(winsim_suspend(), 1);
  ASSERT_EQ(winsim_resume(), 1);
  ASSERT_EQ(winsim_power_event(kPowerStatusChange), 1);
  // A setting change needs a setting record and a registration for it.
  EXPECT_EQ(winsim_power_event(kPowerSettingChange), 0);
  EXPECT_EQ(Lines(), (Sequence{"first: suspend", "second: suspend",                    // suspend
                               "first: resume automatic", "second: resume automatic",  // resume
                               "first: resume suspend", "second: resume suspend",      //
                               "first: power 10", "second: power 10"}));
}

TEST_F(DeviceBroadcastTest, OtherDeviceEventsGoWhereTheSystemSendsThem) {
  MonitorWindow hid("hid", kHidClass);
  MonitorWindow other("other", kOtherClass);
  const struct {
    unsigned event;
    unsigned type;
    int result;
    Sequence lines;
  } cases[] = {
      // Volumes and ports are broadcast to every top-level window.
      {DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, 1, {"hid: arrival type 2 size 20", "other: arrival type 2 size 20"}},
      {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT, 1, {"hid: remove type 3 size 17", "other: remove type 3 size 17"}},
      // Interface events go to the windows registered for the class.
      {DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_DEVICEINTERFACE, 1, {"hid: query-remove hid"}},
      // Events below DBT_DEVICEARRIVAL carry no record; the type is not used.
      {kDevNodesChanged, DBT_DEVTYP_DEVICEINTERFACE, 1, {"hid: devnodes", "other: devnodes"}},
      // File-handle events are not modelled.
      {DBT_DEVICEQUERYREMOVE, kDeviceTypeHandle, 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(EventName(c.event) + " type " + std::to_string(c.type));
    {
      std::lock_guard<std::mutex> guard(heard.lock);
      heard.lines.clear();
    }
    EXPECT_EQ(winsim_device_event(c.event, c.type), c.result);
    EXPECT_EQ(Lines(), c.lines);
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
