#include "monitor/device_monitor.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/win32.h"
#include "platform/window_procedure.h"
#include "trace/trace_points.h"

namespace torva {
namespace {

// The monitor's variables, each one word read and written whole.
std::atomic<DeviceChangeListener *> listener{nullptr};
std::atomic<int32_t> armFlag{0};
std::atomic<int32_t> stopFlag{0};
std::atomic<HANDLE> monitorThread{nullptr};
std::atomic<HWND> monitorWindow{nullptr};
// Which thread the current monitor is, which start is the current one (a
// thread of an earlier start that is still ending leaves its loop when this
// moves on; each thread reads it as it starts), and how many listener calls
// are under way.
std::atomic<DWORD> monitorThreadId{0};
std::atomic<uintptr_t> generation{0};
std::atomic<int> listenerCalls{0};

// A monitor thread that was asked to stop from inside (its listener call
// closing the session) and is still ending: it closes its own handle. No
// thread-local storage here: the connector is loaded and unloaded at run
// time, and a library's thread-local blocks would outlive it in threads
// that did not end with it.
std::atomic<DWORD> endingThreadId{0};
std::atomic<HANDLE> endingThreadHandle{nullptr};

constexpr GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr DWORD kStopGraceMs = 1000;
constexpr DWORD kDestroyPauseMs = 100;
constexpr DWORD kThreadEndWaitMs = 200;
constexpr DWORD kFinalPauseMs = 210;
constexpr DWORD kLoopPauseMs = 5;

void Debug(const char *line) { OutputDebugStringA(line); }

// Counts itself as a listener call for as long as it lives.
class ListenerCall {
 public:
  ListenerCall() { listenerCalls.fetch_add(1); }
  ~ListenerCall() { listenerCalls.fetch_sub(1); }
  ListenerCall(const ListenerCall &) = delete;
  ListenerCall &operator=(const ListenerCall &) = delete;
};

void HandleDeviceChange(WPARAM event, LPARAM data) {
  trace::DeviceEventHeard(event, data);
  // Only these two events carry a broadcast record (DBT_DEVNODES_CHANGED,
  // for one, comes with none).
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
  const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(data);
  if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
  if (event == DBT_DEVICEARRIVAL) {
    Debug("-------------- Arrival\n");
    DeviceChangeListener *current = listener.load();
    if (armFlag.load() != 0 && current != nullptr) {
      ListenerCall call;
      current->OnArrival();
    }
    return;
  }
  if (DeviceChangeListener *current = listener.load()) {
    {
      ListenerCall call;
      current->OnRemove(1);
    }
    armFlag.store(1);
  }
  Debug("--------------- Remove\n");
}

void HandlePowerBroadcast(WPARAM event) {
  trace::PowerEventHeard(event);
  if (event == PBT_APMSUSPEND) {
    if (DeviceChangeListener *current = listener.load()) {
      {
        ListenerCall call;
        current->OnRemove(2);
      }
      armFlag.store(1);
    }
    Debug("--------------- Suspend\n");
    return;
  }
  if (event == PBT_APMRESUMEAUTOMATIC) {
    Debug("-------------- resume\n");
    if (DeviceChangeListener *current = listener.load()) {
      ListenerCall call;
      current->OnArrival();
    }
    Debug("--------------- Resume\n");
  }
}

LRESULT CALLBACK MonitorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
    case WM_PAINT:
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_POWERBROADCAST:
      HandlePowerBroadcast(wParam);
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_DEVICECHANGE:
      HandleDeviceChange(wParam, lParam);
      return DefWindowProcA(window, message, wParam, lParam);
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// The thread's work; returns its exit code with every resource it took
// given back except its module reference.
DWORD RunMonitor(uintptr_t start) {
  HWND window = CreateWindowExA(0, "STATIC", "Device_Monitor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  monitorWindow.store(window);
  if (window == nullptr || !ReplaceWindowProcedure(window, &MonitorWindowProc)) {
    MessageBoxA(nullptr, "Fail to SetWindow Proc.", "ERROR Hardware Detect", MB_OK);
    return static_cast<DWORD>(-1);  // the window stays, as does monitorWindow
  }
  ShowWindow(window, SW_HIDE);
  UpdateWindow(window);

  DEV_BROADCAST_DEVICEINTERFACE_A filter;
  std::memset(&filter, 0, sizeof filter);
  filter.dbcc_size = sizeof filter;  // 32
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kHidInterfaceClass;
  HDEVNOTIFY notification = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (notification == nullptr) return 0;

  // The broadcasts are sent messages, handled inside GetMessageA; the loop
  // turns only for posted ones, the quit message among them. Only the quit
  // message ends it: a failed fetch (-1) took no message, so nothing is
  // dispatched for it, and the monitor goes on listening.
  MSG message;
  BOOL fetched = GetMessageA(&message, nullptr, 0, 0);
  if (fetched != 0) {
    while (stopFlag.load() == 0 && generation.load() == start) {
      if (fetched != -1) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      fetched = GetMessageA(&message, nullptr, 0, 0);
      Sleep(kLoopPauseMs);
      if (fetched == 0) break;
    }
  }
  UnregisterDeviceNotification(notification);
  // Only its own window, which a later start's may have replaced.
  HWND own = window;
  if (monitorWindow.compare_exchange_strong(own, nullptr)) DestroyWindow(window);
  return 0;
}

// `moduleReference` is the thread's own reference to the connector's module,
// taken before it started.
DWORD WINAPI MonitorThreadMain(LPVOID moduleReference) {
  HMODULE self = static_cast<HMODULE>(moduleReference);
  monitorThreadId.store(GetCurrentThreadId());  // before any listener call, whatever StartMonitor does
  const DWORD exitCode = RunMonitor(generation.load());
  DWORD own = GetCurrentThreadId();
  if (endingThreadId.compare_exchange_strong(own, 0)) {
    if (HANDLE handle = endingThreadHandle.exchange(nullptr)) CloseHandle(handle);
  }
  if (self != nullptr) FreeLibraryAndExitThread(self, exitCode);
  return exitCode;
}

// The monitor thread stopping itself: the loop ends once the listener call
// it is in has returned; the thread closes its own handle as it ends.
void StopFromInside() {
  stopFlag.store(1);
  endingThreadHandle.store(monitorThread.exchange(nullptr));
  endingThreadId.store(GetCurrentThreadId());
  monitorThreadId.store(0);
  generation.fetch_add(1);
  PostQuitMessage(0);
}

}  // namespace

void SetListener(DeviceChangeListener *newListener) { listener.store(newListener); }
DeviceChangeListener *CurrentListener() { return listener.load(); }
bool OnMonitorThread() {
  const DWORD current = GetCurrentThreadId();
  return current == monitorThreadId.load() || current == endingThreadId.load();
}

void StartMonitor() {
  armFlag.store(0);
  stopFlag.store(0);
  generation.fetch_add(1);
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&MonitorThreadMain), &self);
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, &MonitorThreadMain, self, 0, &threadId);
  if (thread == nullptr && self != nullptr) FreeLibrary(self);
  monitorThreadId.store(thread != nullptr ? threadId : 0);
  monitorThread.store(thread);
}

void StopMonitor() {
  if (monitorThreadId.load() == GetCurrentThreadId()) {
    StopFromInside();
    return;
  }
  stopFlag.store(1);
  Sleep(kStopGraceMs);
  if (HWND window = monitorWindow.load()) {
    SendMessageA(window, WM_DESTROY, 0, 0);
    Sleep(kDestroyPauseMs);
    CloseWindow(monitorWindow.load());
    DestroyWindow(monitorWindow.load());
    monitorWindow.store(nullptr);
  }
  if (HANDLE thread = monitorThread.load()) {
    if (WaitForSingleObject(thread, kThreadEndWaitMs) != WAIT_OBJECT_0) {
      // Never ended inside a listener call: wait for that call to return.
      while (listenerCalls.load() > 0 && WaitForSingleObject(thread, kLoopPauseMs * 10) != WAIT_OBJECT_0) {
      }
      if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) TerminateThread(thread, 0);
    }
    CloseHandle(thread);
    monitorThread.store(nullptr);
    monitorThreadId.store(0);
  }
  Sleep(kFinalPauseMs);
}

}  // namespace torva
