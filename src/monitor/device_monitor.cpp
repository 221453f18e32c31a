#include "monitor/device_monitor.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/locks.h"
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
// Which thread the current monitor is.
std::atomic<DWORD> monitorThreadId{0};

// A monitor thread that was asked to stop from inside (its listener call
// closing the session) and is still ending: it closes its own handle. No
// thread-local storage here: the connector is loaded and unloaded at run
// time, and a library's thread-local blocks would outlive it in threads
// that did not end with it.
std::atomic<DWORD> endingThreadId{0};
std::atomic<HANDLE> endingThreadHandle{nullptr};

// What one start of the monitor shares with its thread: the thread's own
// window (a later start's never replaces it here), its own stop request, and
// how far it got. StartMonitor waits until `phase` is Listening: once the window is
// registered for notifications or the thread gave up; a thread that
// registers only after StartMonitor stopped waiting (a busy machine) finds
// `phase` Late and checks the listener's keyboard itself, since a removal
// before its registration was never heard.
struct MonitorStart {
  enum class Phase { Starting, Listening, Late };

  std::atomic<HWND> window{nullptr};
  std::atomic<HDEVNOTIFY> notification{nullptr};
  std::atomic<int32_t> stopRequested{0};
  HMODULE moduleReference = nullptr;  // the thread's, given back as it ends
  Mutex phaseLock;
  ConditionVariable phaseChanged;
  Phase phase = Phase::Starting;  // guarded by phaseLock
};

// The current start, between StartMonitor and StopMonitor.
Mutex currentLock;
std::shared_ptr<MonitorStart> currentStart;

std::shared_ptr<MonitorStart> TakeCurrentStart() {
  std::lock_guard<Mutex> held(currentLock);
  return std::move(currentStart);
}

constexpr GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr DWORD kStopGraceMs = 1000;
constexpr DWORD kDestroyPauseMs = 100;
constexpr DWORD kThreadEndWaitMs = 200;
constexpr DWORD kFinalPauseMs = 210;
constexpr DWORD kLoopPauseMs = 5;
// How long StartMonitor waits for the thread to listen; on a machine that
// busy the thread checks the keyboard itself once it listens.
constexpr DWORD kListeningWaitMs = 2000;
// How often StopMonitor asks again a thread that has not ended.
constexpr DWORD kStopRetryMs = 10;

void Debug(const char *line) { OutputDebugStringA(line); }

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
    if (armFlag.load() != 0 && current != nullptr) current->OnArrival();
    return;
  }
  if (DeviceChangeListener *current = listener.load()) {
    current->OnRemove(1);
    armFlag.store(1);
  }
  Debug("--------------- Remove\n");
}

void HandlePowerBroadcast(WPARAM event) {
  trace::PowerEventHeard(event);
  if (event == PBT_APMSUSPEND) {
    if (DeviceChangeListener *current = listener.load()) {
      current->OnRemove(2);
      armFlag.store(1);
    }
    Debug("--------------- Suspend\n");
    return;
  }
  if (event == PBT_APMRESUMEAUTOMATIC) {
    Debug("-------------- resume\n");
    if (DeviceChangeListener *current = listener.load()) current->OnArrival();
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

// The listener's keyboard may have gone before the window listened: the
// listener looks, as it would on a removal, and an arrival counts from then
// on if it was lost.
void CheckAfterLateRegistration() {
  DeviceChangeListener *current = listener.load();
  if (current == nullptr) return;
  if (current->OnRemove(1) != 0) armFlag.store(1);
}

// Announces that the thread listens, or has given up; true when StartMonitor
// had stopped waiting by then.
bool AnnounceListening(MonitorStart &start) {
  std::lock_guard<Mutex> held(start.phaseLock);
  const bool late = start.phase == MonitorStart::Phase::Late;
  start.phase = MonitorStart::Phase::Listening;
  start.phaseChanged.notify_all();
  return late;
}

// Waits, bounded, for the thread to listen; marks the start Late when it
// does not in time.
void WaitUntilListening(MonitorStart &start) {
  std::unique_lock<Mutex> held(start.phaseLock);
  const bool listening = start.phaseChanged.wait_for(held, std::chrono::milliseconds(kListeningWaitMs),
                                                     [&] { return start.phase == MonitorStart::Phase::Listening; });
  if (!listening) start.phase = MonitorStart::Phase::Late;
}

void RecordWindow(MonitorStart &start, HWND window) {
  start.window.store(window);
  std::lock_guard<Mutex> held(currentLock);
  if (currentStart.get() == &start) monitorWindow.store(window);
}

// Destroys the start's own window and clears monitorWindow if it still
// names it.
void DestroyOwnWindow(MonitorStart &start) {
  HWND window = start.window.exchange(nullptr);
  if (window == nullptr) return;
  HWND recorded = window;
  monitorWindow.compare_exchange_strong(recorded, nullptr);
  DestroyWindow(window);
}

// Unregisters the start's notifications and destroys its window, once.
void StopListening(MonitorStart &start) {
  if (HDEVNOTIFY notification = start.notification.exchange(nullptr)) UnregisterDeviceNotification(notification);
  DestroyOwnWindow(start);
}

// The thread's work; returns its exit code with every resource it took
// given back except its module reference.
DWORD RunMonitor(MonitorStart &start) {
  HWND window = CreateWindowExA(0, "STATIC", "Device_Monitor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  RecordWindow(start, window);
  if (window == nullptr || !ReplaceWindowProcedure(window, &MonitorWindowProc)) {
    MessageBoxA(nullptr, "Fail to SetWindow Proc.", "ERROR Hardware Detect", MB_OK);
    AnnounceListening(start);
    return static_cast<DWORD>(-1);  // the window stays, as does monitorWindow
  }
  // Stopped before it got this far (a Close on a busy machine): nothing to
  // listen for any more.
  if (start.stopRequested.load() != 0) {
    AnnounceListening(start);
    DestroyOwnWindow(start);
    return 0;
  }
  ShowWindow(window, SW_HIDE);
  UpdateWindow(window);

  DEV_BROADCAST_DEVICEINTERFACE_A filter;
  std::memset(&filter, 0, sizeof filter);
  filter.dbcc_size = sizeof filter;  // 32
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kHidInterfaceClass;
  HDEVNOTIFY notification = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  start.notification.store(notification);
  const bool late = AnnounceListening(start);
  if (notification == nullptr) return 0;
  if (late && start.stopRequested.load() == 0) CheckAfterLateRegistration();

  // The broadcasts are sent messages, handled inside GetMessageA; the loop
  // turns only for posted ones, the quit message among them. Only the quit
  // message or a stop request ends it: a failed fetch (-1) took no message,
  // so nothing is dispatched for it, and the monitor goes on listening.
  MSG message;
  BOOL fetched = start.stopRequested.load() == 0 ? GetMessageA(&message, nullptr, 0, 0) : 0;
  if (fetched != 0) {
    while (start.stopRequested.load() == 0) {
      if (fetched != -1) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      fetched = GetMessageA(&message, nullptr, 0, 0);
      Sleep(kLoopPauseMs);
      if (fetched == 0) break;
    }
  }
  StopListening(start);
  return 0;
}

// `parameter` is the thread's own reference to its start record.
DWORD WINAPI MonitorThreadMain(LPVOID parameter) {
  monitorThreadId.store(GetCurrentThreadId());  // before any listener call, whatever StartMonitor does
  HMODULE self = nullptr;
  DWORD exitCode = 0;
  {
    std::unique_ptr<std::shared_ptr<MonitorStart>> start(static_cast<std::shared_ptr<MonitorStart> *>(parameter));
    self = (*start)->moduleReference;
    exitCode = RunMonitor(**start);
  }
  DWORD own = GetCurrentThreadId();
  if (endingThreadId.compare_exchange_strong(own, 0)) {
    if (HANDLE handle = endingThreadHandle.exchange(nullptr)) CloseHandle(handle);
  }
  if (self != nullptr) FreeLibraryAndExitThread(self, exitCode);
  return exitCode;
}

// The monitor thread stopping itself: the loop ends once the listener call
// it is in has returned; the thread closes its own handle as it ends.
// Its window goes at once, while the callback may still run on: the system
// then no longer sends the closed session's window its broadcasts, which
// would wait for the callback.
void StopFromInside() {
  stopFlag.store(1);
  if (std::shared_ptr<MonitorStart> start = TakeCurrentStart()) {
    start->stopRequested.store(1);
    StopListening(*start);
  }
  endingThreadHandle.store(monitorThread.exchange(nullptr));
  endingThreadId.store(GetCurrentThreadId());
  monitorThreadId.store(0);
  PostQuitMessage(0);
}

// Waits until the thread has ended, never terminating it: a thread still
// creating its window (a busy machine) ends as soon as that returns, one in
// its loop at the next posted message, one inside a listener call once the
// call returns. Terminating it would leak its notification registration and
// its module reference, and could leave a lock held or the session half
// changed.
void WaitForEnd(HANDLE thread, DWORD threadId) {
  if (WaitForSingleObject(thread, kThreadEndWaitMs) == WAIT_OBJECT_0) return;
  while (WaitForSingleObject(thread, kStopRetryMs) == WAIT_TIMEOUT) {
    PostThreadMessageA(threadId, WM_QUIT, 0, 0);  // fails while it has no message queue yet
  }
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
  auto start = std::make_shared<MonitorStart>();
  auto threadReference = std::make_unique<std::shared_ptr<MonitorStart>>(start);
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&MonitorThreadMain),
                     &start->moduleReference);
  {
    std::lock_guard<Mutex> held(currentLock);
    currentStart = start;
  }
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, &MonitorThreadMain, threadReference.get(), 0, &threadId);
  if (thread != nullptr) {
    static_cast<void>(threadReference.release());  // the thread owns it now
  } else if (start->moduleReference != nullptr) {
    FreeLibrary(start->moduleReference);
  }
  monitorThreadId.store(thread != nullptr ? threadId : 0);
  monitorThread.store(thread);
  // Returns once the thread listens, so that a removal right after Open is
  // heard; a thread that takes longer checks the keyboard itself.
  if (thread != nullptr) WaitUntilListening(*start);
}

void StopMonitor() {
  if (monitorThreadId.load() == GetCurrentThreadId()) {
    StopFromInside();
    return;
  }
  const std::shared_ptr<MonitorStart> start = TakeCurrentStart();
  stopFlag.store(1);
  if (start) start->stopRequested.store(1);
  Sleep(kStopGraceMs);
  // Its own window: a thread of an earlier start that is still ending
  // never hands this one another's.
  if (HWND window = start ? start->window.load() : monitorWindow.load()) {
    SendMessageA(window, WM_DESTROY, 0, 0);
    Sleep(kDestroyPauseMs);
    CloseWindow(monitorWindow.load());
    DestroyWindow(monitorWindow.load());
    monitorWindow.store(nullptr);
  }
  if (HANDLE thread = monitorThread.exchange(nullptr)) {
    WaitForEnd(thread, monitorThreadId.load());
    CloseHandle(thread);
    monitorThreadId.store(0);
  }
  Sleep(kFinalPauseMs);
}

}  // namespace torva
