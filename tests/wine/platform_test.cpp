// The Windows test platform itself, under Wine: our hid.dll and setupapi.dll
// are the ones loaded, they serve a plugged device through the documented
// SetupDi and HidD calls (with winsim's records of what a device was sent
// and what it dropped), and the control API's broadcasts, captures and
// counts see what the system does.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "support/scratch_directory.h"
#include "support/simulated_machine.h"

namespace torva::test {
namespace {

constexpr GUID kHidClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
// sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A): 5 on 32-bit Windows (packed), 8 on 64-bit.
constexpr DWORD kDetailFixedPart = sizeof(void *) == 8 ? 8 : 5;
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == kDetailFixedPart, "the SDK's record for this width");

using Platform = SimulatedMachine;

std::string LowerCase(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(Platform, OurHidAndSetupApiAreTheOnesLoaded) {
  struct Case {
    const char *module;
    const char *marker;
  };
  for (const Case &c : {Case{"hid.dll", "TorvaSimulatedHid"}, Case{"setupapi.dll", "TorvaSimulatedSetupApi"}}) {
    SCOPED_TRACE(c.module);
    HMODULE module = GetModuleHandleA(c.module);
    ASSERT_NE(module, nullptr);
    // Wine reports the path beside the program even for its builtin DLL:
    // only the marker export tells ours apart.
    EXPECT_NE(GetProcAddress(module, c.marker), nullptr) << "WINEDLLOVERRIDES does not select our " << c.module;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, sizeof path);
    EXPECT_EQ(LowerCase(path), LowerCase(BuildDirectory() + c.module));
  }
}

// The interface's detail record by the documented two calls, checking the
// errors on the way.
TEST_F(Platform, InterfaceDetailFollowsTheTwoCallProtocol) {
  ASSERT_GT(winsim_plug(kVendor, kProduct, kReportLength), 0);
  const int handles = winsim_live_handles();
  HDEVINFO list = SetupDiGetClassDevsA(&kHidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(list, INVALID_HANDLE_VALUE);
  EXPECT_EQ(winsim_live_handles(), handles + 1);  // the list counts as a handle, as on winsim

  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof interfaceData;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(list, nullptr, &kHidClass, 0, &interfaceData));
  DWORD required = 0;
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(list, &interfaceData, nullptr, 0, &required, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_GT(required, kDetailFixedPart);

  std::vector<char> buffer(required);
  auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buffer.data());
  struct Refusal {
    DWORD cbSize;
    DWORD bufferSize;
    DWORD error;
  };
  const Refusal refusals[] = {
      {kDetailFixedPart + 1, required, ERROR_INVALID_USER_BUFFER},  // cbSize is the fixed part, not the buffer
      {kDetailFixedPart, 4, ERROR_INVALID_USER_BUFFER},             // no room for the fixed part and a NUL
      {kDetailFixedPart, required - 1, ERROR_INSUFFICIENT_BUFFER},  // no room for the whole path
  };
  // (No SCOPED_TRACE: GoogleTest's thread-local storage would start a
  // thread with handles of its own in the middle of the count.)
  for (const Refusal &r : refusals) {
    detail->cbSize = r.cbSize;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(list, &interfaceData, detail, r.bufferSize, nullptr, nullptr))
        << "cbSize " << r.cbSize << ", buffer " << r.bufferSize;
    EXPECT_EQ(GetLastError(), r.error) << "cbSize " << r.cbSize << ", buffer " << r.bufferSize;
  }
  detail->cbSize = kDetailFixedPart;
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(list, &interfaceData, detail, required, nullptr, nullptr));
  const std::string path = detail->DevicePath;
  EXPECT_EQ(path.size() + 1 + offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath), required);
  EXPECT_NE(LowerCase(path).find("hid#vid_05f9&pid_2030&col01#"), std::string::npos) << path;

  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(list, nullptr, &kHidClass, 1, &interfaceData));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
  EXPECT_EQ(winsim_live_handles(), handles);
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(list));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The first listed interface's path, or "" when there is none.
std::string FirstInterfacePath() {
  HDEVINFO list = SetupDiGetClassDevsA(&kHidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE) return {};
  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof interfaceData;
  std::string path;
  DWORD required = 0;
  if (SetupDiEnumDeviceInterfaces(list, nullptr, &kHidClass, 0, &interfaceData) &&
      !SetupDiGetDeviceInterfaceDetailA(list, &interfaceData, nullptr, 0, &required, nullptr)) {
    std::vector<char> buffer(required);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buffer.data());
    detail->cbSize = sizeof *detail;
    if (SetupDiGetDeviceInterfaceDetailA(list, &interfaceData, detail, required, nullptr, nullptr)) {
      path = detail->DevicePath;
    }
  }
  SetupDiDestroyDeviceInfoList(list);
  return path;
}

HANDLE OpenAsTheConnectorDoes(const std::string &path) {
  return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(Platform, AnOpenedInterfaceAnswersTheHidCallsUntilItIsUnplugged) {
  const int keyboard = winsim_keyboard_plug(kVendor, kProduct, kReportLength);
  ASSERT_GT(keyboard, 0);
  const std::string path = FirstInterfacePath();
  HANDLE device = OpenAsTheConnectorDoes(path);
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << path;

  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  ASSERT_TRUE(HidD_GetAttributes(device, &attributes));
  EXPECT_EQ(attributes.VendorID, kVendor);
  EXPECT_EQ(attributes.ProductID, kProduct);
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  ASSERT_TRUE(HidD_GetPreparsedData(device, &preparsed));
  HIDP_CAPS caps{};
  EXPECT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(caps.FeatureReportByteLength, kReportLength);
  EXPECT_TRUE(HidD_FreePreparsedData(preparsed));
  EXPECT_FALSE(HidD_FreePreparsedData(preparsed));

  // A command of one report, answered with the acknowledge byte and the
  // zero terminator of product 0x2030.
  unsigned char report[kReportLength] = {0, 0x02, 0x41, 0x03};
  ASSERT_TRUE(HidD_SetFeature(device, report, kReportLength));
  unsigned char sent[kReportLength] = {};
  EXPECT_EQ(winsim_feature_sent(keyboard, sent, sizeof sent), static_cast<int>(kReportLength));
  EXPECT_EQ(std::memcmp(sent, report, kReportLength), 0);
  const std::vector<std::vector<unsigned char>> answer = {{0, 0x06, 0, 0, 0, 0, 0, 0, 0},
                                                          std::vector<unsigned char>(9)};
  for (const auto &expected : answer) {
    ASSERT_TRUE(HidD_GetFeature(device, report, kReportLength));
    EXPECT_EQ(std::vector<unsigned char>(report, report + kReportLength), expected);
  }
  // A command sent before the answer to the one before was read replaces
  // that answer, and the unplug drops the last one: the record keeps both.
  ASSERT_TRUE(HidD_SetFeature(device, sent, kReportLength));
  ASSERT_TRUE(HidD_SetFeature(device, sent, kReportLength));
  EXPECT_EQ(winsim_feature_dropped(keyboard, nullptr, 0), static_cast<int>(2 * kReportLength));

  ASSERT_EQ(winsim_unplug(keyboard), 1);
  EXPECT_EQ(winsim_feature_dropped(keyboard, nullptr, 0), static_cast<int>(4 * kReportLength));
  EXPECT_FALSE(HidD_GetAttributes(device, &attributes));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(HidD_GetFeature(device, report, kReportLength));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  CloseHandle(device);
  EXPECT_EQ(OpenAsTheConnectorDoes(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FirstInterfacePath(), "");
}

TEST_F(Platform, InjectedFailuresAndCallCountsReachTheSimulatedCallsOnly) {
  ASSERT_GT(winsim_plug(kVendor, kProduct, kReportLength), 0);
  EXPECT_EQ(winsim_calls("HidD_GetAttributes"), 0);
  ASSERT_EQ(winsim_fail("SetupDiGetClassDevsA", 1), 1);
  EXPECT_EQ(SetupDiGetClassDevsA(&kHidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_NE(FirstInterfacePath(), "") << "one failure only";

  HANDLE device = OpenAsTheConnectorDoes(FirstInterfacePath());
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  ASSERT_EQ(winsim_fail("HidD_GetAttributes", 1), 1);
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  EXPECT_FALSE(HidD_GetAttributes(device, &attributes));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_TRUE(HidD_GetAttributes(device, &attributes));
  CloseHandle(device);
  EXPECT_EQ(winsim_calls("HidD_GetAttributes"), 2);  // the failed one included

  // The system's own calls are out of this platform's reach.
  EXPECT_EQ(winsim_fail("CreateFileA", 1), 0);
  EXPECT_EQ(winsim_fail("CreateEventA", 1), 0);
  EXPECT_EQ(winsim_calls("CreateFileA"), -1);

  EXPECT_EQ(winsim_reset(), 1);
  EXPECT_EQ(winsim_calls("HidD_GetAttributes"), 0);
}

// A top-level window on a thread of its own, as the connector's monitor
// keeps one, recording the broadcasts it handles.
class ListeningWindow {
 public:
  ListeningWindow() : thread_([this] { Run(); }) {
    std::unique_lock<std::mutex> held(lock_);
    ready_.wait(held, [this] { return window_ != nullptr; });
  }
  ~ListeningWindow() {
    PostMessageA(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  std::vector<std::string> Heard() {
    std::lock_guard<std::mutex> held(lock_);
    return heard_;
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto *self = reinterpret_cast<ListeningWindow *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_DEVICECHANGE || message == WM_POWERBROADCAST) self->Record(message, wParam, lParam);
    if (message == WM_CLOSE) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
  }
  void Record(UINT message, WPARAM wParam, LPARAM lParam) {
    std::string what = (message == WM_DEVICECHANGE ? "device " : "power ") + std::to_string(wParam);
    const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(lParam);
    if (message == WM_DEVICECHANGE && header != nullptr && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
      const auto *record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A *>(header);
      what += std::string(" ") + record->dbcc_name;
      if (std::memcmp(&record->dbcc_classguid, &kHidClass, sizeof kHidClass) != 0) what += " (not HID)";
    }
    std::lock_guard<std::mutex> held(lock_);
    heard_.push_back(what);
  }
  void Run() {
    HWND window = CreateWindowExA(0, "STATIC", "listener", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure));
    {
      std::lock_guard<std::mutex> held(lock_);
      window_ = window;
    }
    ready_.notify_all();
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    DestroyWindow(window);
  }

  std::mutex lock_;
  std::condition_variable ready_;
  HWND window_ = nullptr;
  std::vector<std::string> heard_;
  std::thread thread_;
};

TEST_F(Platform, BroadcastsAreHandledBeforeTheControlCallsReturn) {
  ListeningWindow window;
  const int device = winsim_plug(kVendor, kProduct, kReportLength);
  ASSERT_GT(device, 0);
  const std::string path = FirstInterfacePath();
  ASSERT_EQ(winsim_unplug(device), 1);
  ASSERT_EQ(winsim_suspend(), 1);
  ASSERT_EQ(winsim_resume(), 1);
  const std::vector<std::string> expected = {
      "device 7",              // DBT_DEVNODES_CHANGED
      "device 32768 " + path,  // DBT_DEVICEARRIVAL
      "device 32772 " + path,  // DBT_DEVICEREMOVECOMPLETE
      "device 7",              //
      "power 4",               // PBT_APMSUSPEND
      "power 18",              // PBT_APMRESUMEAUTOMATIC
      "power 7",               // PBT_APMRESUMESUSPEND
  };
  EXPECT_EQ(window.Heard(), expected);
}

TEST_F(Platform, DebuggerOutputOfEveryThreadIsCapturedUntilTheReset) {
  OutputDebugStringA("first\n");
  std::thread([] { OutputDebugStringA("second\n"); }).join();
  EXPECT_EQ(DebugOutput(), "first\nsecond\n");
  winsim_reset();
  EXPECT_EQ(DebugOutput(), "");
}

// A low-level keyboard hook on a thread of its own that records the keys it
// sees from this platform's typing.
class RecordingHook {
 public:
  RecordingHook() : thread_([this] { Run(); }) {
    std::unique_lock<std::mutex> held(lock_);
    ready_.wait(held, [this] { return threadId_ != 0; });
  }
  ~RecordingHook() {
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  bool Installed() const { return installed_; }
  std::string Seen() {
    std::lock_guard<std::mutex> held(lock_);
    return seen_;
  }

 private:
  static LRESULT CALLBACK Procedure(int code, WPARAM message, LPARAM event) {
    const auto *key = reinterpret_cast<const KBDLLHOOKSTRUCT *>(event);
    RecordingHook *self = current_.load();
    if (code == HC_ACTION && (key->flags & LLKHF_INJECTED) != 0 && self != nullptr) {
      std::lock_guard<std::mutex> held(self->lock_);
      self->seen_ += (key->flags & LLKHF_UP) != 0 ? '^' : 'v';
      self->seen_ += key->vkCode == VK_LSHIFT ? std::string("S") : std::string(1, static_cast<char>(key->vkCode));
      if (GetCurrentThreadId() != self->threadId_) self->seen_ += "(other thread)";
    }
    return CallNextHookEx(nullptr, code, message, event);
  }
  void Run() {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    current_ = this;
    HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, &Procedure, GetModuleHandleA(nullptr), 0);
    installed_ = hook != nullptr;
    {
      std::lock_guard<std::mutex> held(lock_);
      threadId_ = GetCurrentThreadId();
    }
    ready_.notify_all();
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    current_ = nullptr;
  }

  static inline std::atomic<RecordingHook *> current_{nullptr};
  std::mutex lock_;
  std::condition_variable ready_;
  DWORD threadId_ = 0;
  std::atomic<bool> installed_{false};
  std::string seen_;
  std::thread thread_;
};

TEST_F(Platform, TypedKeysPassALowLevelHookOnItsOwnThreadBeforeTheCallReturns) {
  RecordingHook hook;
  ASSERT_TRUE(hook.Installed());
  ASSERT_EQ(winsim_type_keys("a%1"), 1);
  // Read at once: the call returned only once the hook had answered for
  // every key. '%' is Shift+5.
  EXPECT_EQ(hook.Seen(), "vA^AvSv5^5^Sv1^1");
  EXPECT_EQ(winsim_type_keys("\x01"), 0) << "a character the layout cannot type";
}

DWORD WINAPI WaitForRelease(LPVOID release) { return WaitForSingleObject(release, INFINITE); }

TEST_F(Platform, CountsFollowThreadsHandlesAndModuleReferences) {
  const int handles = winsim_live_handles();
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(winsim_live_handles(), handles + 1);
  const int threads = winsim_live_threads();
  // A thread of the system's own (a std::thread's runtime may keep handles
  // of its own once it has seen two threads; see control/process_counts.h).
  HANDLE waiting = CreateThread(nullptr, 0, &WaitForRelease, release, 0, nullptr);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(winsim_live_threads(), threads + 1);
  EXPECT_EQ(winsim_live_handles(), handles + 2);
  SetEvent(release);
  WaitForSingleObject(waiting, INFINITE);
  EXPECT_EQ(winsim_live_threads(), threads);
  CloseHandle(waiting);
  CloseHandle(release);
  EXPECT_EQ(winsim_live_handles(), handles);

  // A module whose imports the program holds already: one reference each time.
  const std::string hookLibrary = BuildDirectory() + "TorvaKeyHook.dll";
  const int modules = winsim_loaded_modules();
  HMODULE first = LoadLibraryA(hookLibrary.c_str());
  ASSERT_NE(first, nullptr);
  HMODULE second = LoadLibraryA(hookLibrary.c_str());
  EXPECT_EQ(winsim_loaded_modules(), modules + 2);
  FreeLibrary(second);
  FreeLibrary(first);
  EXPECT_EQ(winsim_loaded_modules(), modules);
}

TEST_F(Platform, ControlCallsLeaveTheCallersLastErrorAlone) {
  SetLastError(ERROR_DEVICE_NOT_CONNECTED);
  const int device = winsim_plug(kVendor, kProduct, kReportLength);
  winsim_live_handles();
  winsim_live_threads();
  winsim_unplug(device);
  winsim_registry_delete("SOFTWARE\\torva-wine-platform-test", "absent");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
}

TEST_F(Platform, RegistryValuesGoToTheSystemRegistryAndLeaveAtTheReset) {
  constexpr const char *kKey = "SOFTWARE\\torva-wine-platform-test";
  const DWORD written = 4120;
  ASSERT_EQ(winsim_registry_set(kKey, "VALUE", REG_DWORD, &written, sizeof written), 1);
  DWORD read = 0;
  DWORD size = sizeof read;
  EXPECT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, kKey, "VALUE", RRF_RT_REG_DWORD, nullptr, &read, &size), ERROR_SUCCESS);
  EXPECT_EQ(read, written);
  winsim_reset();
  EXPECT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, kKey, "VALUE", RRF_RT_REG_DWORD, nullptr, &read, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(winsim_registry_delete(kKey, "VALUE"), 0);
}

}  // namespace
}  // namespace torva::test
