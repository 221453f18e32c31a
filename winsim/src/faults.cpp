#include "faults.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace winsim {
namespace {

// Every platform function that consults ShouldFail. Calls that only release
// what was given out (CloseHandle, FreeLibrary, DestroyWindow, KillTimer,
// UnregisterDeviceNotification, HeapFree, RegCloseKey, ...) are not among
// them: on a valid handle they do not fail.
const char *const kInjectable[] = {
    // kernel objects and threads
    "CreateEventA",
    "OpenEventA",
    "SetEvent",
    "ResetEvent",
    "CreateSemaphoreA",
    "OpenSemaphoreA",
    "ReleaseSemaphore",
    "CreateMutexA",
    "OpenMutexA",
    "ReleaseMutex",
    "CreateThread",
    "WaitForSingleObject",
    "WaitForMultipleObjects",
    // memory, modules, registry
    "HeapCreate",
    "HeapAlloc",
    "LoadLibraryA",
    "LoadLibraryExA",
    "GetProcAddress",
    "GetModuleHandleExA",
    "GetModuleFileNameA",
    "GetSystemDirectoryA",
    "RegOpenKeyExA",
    "RegQueryValueExA",
    // HID devices
    "CreateFileA",
    "HidD_GetAttributes",
    "HidD_GetPreparsedData",
    "HidP_GetCaps",
    "HidD_GetFeature",
    "HidD_SetFeature",
    "SetupDiGetClassDevsA",
    "SetupDiEnumDeviceInterfaces",
    "SetupDiGetDeviceInterfaceDetailA",
    // windows, messages, hooks, input
    "CreateWindowExA",
    "SetWindowLongA",
    "UpdateWindow",
    "RegisterDeviceNotificationA",
    "GetMessageA",
    "PostThreadMessageA",
    "PostMessageA",
    "SetTimer",
    "SetWindowsHookExA",
    "UnhookWindowsHookEx",
    "SendInput",
    "MessageBoxA",
};
constexpr int kFunctionCount = static_cast<int>(sizeof kInjectable / sizeof kInjectable[0]);

// What is armed for one function, and how often it was called.
struct Armed {
  int passes = 0;    // calls that still succeed before the failures
  int failures = 0;  // calls that fail after them
  int delays = 0;
  unsigned delayMs = 0;
  long calls = 0;
};

// Fixed storage, indexed like kInjectable: a call never allocates here (the
// allocation-failure tests replace operator new under it).
struct Faults {
  std::mutex lock;
  Armed functions[kFunctionCount];
};

Faults &State() {
  static Faults *faults = new Faults;  // outlives every static destructor
  return *faults;
}

int IndexOf(const char *function) {
  if (function == nullptr) return -1;
  for (int i = 0; i < kFunctionCount; ++i) {
    if (std::strcmp(kInjectable[i], function) == 0) return i;
  }
  return -1;
}

// Sets the failures of a known function; false for an unknown one.
bool Arm(const char *function, int passes, int failures) {
  const int index = IndexOf(function);
  if (index < 0) return false;
  Faults &faults = State();
  std::lock_guard<std::mutex> guard(faults.lock);
  Armed &armed = faults.functions[index];
  armed.passes = failures > 0 ? passes : 0;
  armed.failures = failures > 0 ? failures : 0;
  return true;
}

}  // namespace

bool IsInjectableFunction(const char *function) { return IndexOf(function) >= 0; }

const char *InjectableFunction(int index) {
  return index >= 0 && index < kFunctionCount ? kInjectable[index] : nullptr;
}

bool ArmFailures(const char *function, int count) { return Arm(function, 0, count); }

bool ArmNthFailure(const char *function, int nth) { return Arm(function, nth - 1, nth > 0 ? 1 : 0); }

bool ArmDelays(const char *function, int count, unsigned milliseconds) {
  const int index = IndexOf(function);
  if (index < 0) return false;
  Faults &faults = State();
  std::lock_guard<std::mutex> guard(faults.lock);
  Armed &armed = faults.functions[index];
  armed.delays = count > 0 ? count : 0;
  armed.delayMs = milliseconds;
  return true;
}

bool ShouldFail(const char *function) {
  const int index = IndexOf(function);
  if (index < 0) return false;
  Faults &faults = State();
  std::unique_lock<std::mutex> guard(faults.lock);
  Armed &armed = faults.functions[index];
  ++armed.calls;
  if (armed.delays > 0) {
    --armed.delays;
    const unsigned delayMs = armed.delayMs;
    guard.unlock();  // other threads' calls go on meanwhile
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    guard.lock();
  }
  if (armed.failures == 0) return false;
  if (armed.passes > 0) {
    --armed.passes;
    return false;
  }
  --armed.failures;
  return true;
}

long CallCount(const char *function) {
  const int index = IndexOf(function);
  if (index < 0) return -1;
  Faults &faults = State();
  std::lock_guard<std::mutex> guard(faults.lock);
  return faults.functions[index].calls;
}

void ClearFailures() {
  Faults &faults = State();
  std::lock_guard<std::mutex> guard(faults.lock);
  for (Armed &armed : faults.functions) armed = Armed{};
}

}  // namespace winsim
