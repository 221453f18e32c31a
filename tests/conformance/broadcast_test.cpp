// The broadcasts a device monitor's window hears, as Windows sends them:
// plugging a HID interface sends DBT_DEVNODES_CHANGED to every top-level
// window and DBT_DEVICEARRIVAL with the interface's record to the windows
// registered for its class, unplugging DBT_DEVICEREMOVECOMPLETE and then
// DBT_DEVNODES_CHANGED, suspending PBT_APMSUSPEND and resuming
// PBT_APMRESUMEAUTOMATIC and then PBT_APMRESUMESUSPEND. Each is a sent
// message, handled on the window's own thread inside its GetMessageA, and
// the control call returns once the window has handled it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "conformance/conformance_support.h"
#include "platform/semantics_test_support.h"
#include "support/simulated_machine.h"
#include "winsim/control.h"

namespace torva::conformance {
namespace {

using test::Handle;
using test::Signalled;
using test::TestThread;

constexpr WPARAM kDevNodesChanged = 0x0007;

struct Heard {
  std::mutex lock;
  std::vector<std::string> lines;  // "<window>: <what>"
  std::vector<std::string> names;  // of the interface records, in order
  bool offThread = false;          // a line heard off its window's thread
  bool outsideRetrieval = false;   // or outside that thread's GetMessageA
};
Heard heard;

std::string Describe(UINT message, WPARAM event, LPARAM lParam, std::string *name) {
  if (message == WM_POWERBROADCAST) {
    const std::string data = lParam == 0 ? "" : " with data";
    switch (event) {
      case PBT_APMSUSPEND:
        return "suspend" + data;
      case PBT_APMRESUMEAUTOMATIC:
        return "resume automatic" + data;
      case PBT_APMRESUMESUSPEND:
        return "resume suspend" + data;
      default:
        return "power " + std::to_string(event) + data;
    }
  }
  if (event == kDevNodesChanged) return lParam == 0 ? "devnodes" : "devnodes with data";
  std::string what = event == DBT_DEVICEARRIVAL          ? "arrival"
                     : event == DBT_DEVICEREMOVECOMPLETE ? "remove"
                                                         : "device " + std::to_string(event);
  if (lParam == 0) return what + " without data";
  const auto *record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A *>(lParam);
  if (record->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
    return what + " type " + std::to_string(record->dbcc_devicetype);
  // The record's size counts its name and the name's NUL.
  const bool sized =
      record->dbcc_size == offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + std::strlen(record->dbcc_name) + 1;
  *name = record->dbcc_name;
  return what + (SameGuid(record->dbcc_classguid, kHidClass) ? " hid" : " other class") + (sized ? "" : " missized");
}

// A monitor's window: hidden, "STATIC", its procedure replaced, registered
// for one interface class, on a thread of its own that pumps messages.
class MonitorWindow {
 public:
  MonitorWindow(const char *name, const GUID &interfaceClass)
      : name_(name),
        interfaceClass_(interfaceClass),
        ready_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        thread_([this] { return Run(); }) {
    Signalled(ready_.get());
  }
  ~MonitorWindow() {
    if (window_ != nullptr) PostMessageA(window_, WM_CLOSE, 0, 0);
  }
  MonitorWindow(const MonitorWindow &) = delete;
  MonitorWindow &operator=(const MonitorWindow &) = delete;

  bool Registered() const { return notification_ != nullptr; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto *self = reinterpret_cast<MonitorWindow *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self != nullptr && (message == WM_DEVICECHANGE || message == WM_POWERBROADCAST)) {
      std::string name;
      const std::string what = Describe(message, wParam, lParam, &name);
      std::lock_guard<std::mutex> guard(heard.lock);
      heard.lines.push_back(std::string(self->name_) + ": " + what);
      if (!name.empty()) heard.names.push_back(name);
      if (GetCurrentThreadId() != self->threadId_) heard.offThread = true;
      if (!InsideMessageRetrieval()) heard.outsideRetrieval = true;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
  }

  DWORD Run() {
    threadId_ = GetCurrentThreadId();
    window_ = CreateStaticWindow("Device_Monitor");
    if (window_ != nullptr) {
      SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MonitorWindow::Procedure));
      DEV_BROADCAST_DEVICEINTERFACE_A filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = interfaceClass_;
      notification_ = RegisterDeviceNotificationA(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    SetEvent(ready_.get());
    RunMessageLoop();
    if (notification_ != nullptr) UnregisterDeviceNotification(notification_);
    return 0;
  }

  const char *const name_;
  const GUID interfaceClass_;
  DWORD threadId_ = 0;
  HWND window_ = nullptr;
  HDEVNOTIFY notification_ = nullptr;
  Handle ready_;
  TestThread thread_;  // last: it runs on the members above
};

// The listed path of the first HID interface, or "".
std::string FirstListedPath() {
  HDEVINFO list = SetupDiGetClassDevsA(&kHidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE) return {};
  std::string path;
  SP_DEVICE_INTERFACE_DATA member{};
  member.cbSize = sizeof member;
  DWORD required = 0;
  if (SetupDiEnumDeviceInterfaces(list, nullptr, &kHidClass, 0, &member) &&
      !SetupDiGetDeviceInterfaceDetailA(list, &member, nullptr, 0, &required, nullptr)) {
    std::vector<char> buffer(required);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(list, &member, detail, required, nullptr, nullptr)) path = detail->DevicePath;
  }
  SetupDiDestroyDeviceInfoList(list);
  return path;
}

class BroadcastTest : public test::SimulatedMachine {
 protected:
  BroadcastTest() { Take(); }
  // What was heard since the last call.
  static std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(heard.lock);
    std::vector<std::string> lines;
    lines.swap(heard.lines);
    return lines;
  }
};

using Lines = std::vector<std::string>;

TEST_F(BroadcastTest, PlugUnplugSuspendAndResumeReachTheRegisteredWindowInOrderBeforeTheCallReturns) {
  MonitorWindow monitor("hid", kHidClass);
  ASSERT_TRUE(monitor.Registered());
  {
    std::lock_guard<std::mutex> guard(heard.lock);
    heard.names.clear();
    heard.offThread = false;
    heard.outsideRetrieval = false;
  }
  const int keyboard = winsim_keyboard_plug(test::kVendor, test::kProduct, test::kReportLength);
  ASSERT_GT(keyboard, 0);
  EXPECT_EQ(Take(), (Lines{"hid: devnodes", "hid: arrival hid"}));
  const std::string listed = FirstListedPath();

  ASSERT_EQ(winsim_unplug(keyboard), 1);
  EXPECT_EQ(Take(), (Lines{"hid: remove hid", "hid: devnodes"}));
  ASSERT_EQ(winsim_suspend(), 1);
  EXPECT_EQ(Take(), (Lines{"hid: suspend"}));
  ASSERT_EQ(winsim_resume(), 1);
  EXPECT_EQ(Take(), (Lines{"hid: resume automatic", "hid: resume suspend"}));

  std::lock_guard<std::mutex> guard(heard.lock);
  EXPECT_FALSE(heard.offThread) << "handled on the window's own thread";
  EXPECT_FALSE(heard.outsideRetrieval) << "inside its GetMessageA";
  // Arrival and removal name the interface by the path SetupDi lists.
  ASSERT_EQ(heard.names.size(), 2u);
  EXPECT_EQ(LowerCase(heard.names[0]), LowerCase(listed));
  EXPECT_EQ(heard.names[1], heard.names[0]);
}

TEST_F(BroadcastTest, EveryTopLevelWindowHearsTheTreeChangeAndOnlyTheRegisteredOneTheInterface) {
#ifdef _WIN32
  GTEST_SKIP() << "the test platform's control sends the interface events to every window of the process: "
                  "Wine keeps the registrations out of its sight";
#endif
  MonitorWindow hid("hid", kHidClass);
  MonitorWindow other("other", kOtherClass);
  ASSERT_TRUE(hid.Registered());
  ASSERT_TRUE(other.Registered());
  const int keyboard = winsim_keyboard_plug(test::kVendor, test::kProduct, test::kReportLength);
  ASSERT_GT(keyboard, 0);
  const Lines plugged = Take();
  EXPECT_EQ(plugged.size(), 3u);
  EXPECT_EQ(std::count(plugged.begin(), plugged.end(), "hid: devnodes"), 1);
  EXPECT_EQ(std::count(plugged.begin(), plugged.end(), "other: devnodes"), 1);
  EXPECT_EQ(plugged.back(), "hid: arrival hid");
}

}  // namespace
}  // namespace torva::conformance
