#include "faults.h"

#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "winsim/core/fault_switches.h"
#include "winsim/core/platform.h"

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
    "CreateFileA",  // and the core's HidD, HidP and SetupDi calls (kSimulatedDeviceCalls)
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
void RealSleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::vector<const char *> InjectableFunctions() {
  std::vector<const char *> names(std::begin(kInjectable), std::end(kInjectable));
  names.insert(names.end(), std::begin(core::kSimulatedDeviceCalls), std::end(core::kSimulatedDeviceCalls));
  return names;
}

core::FaultSwitches &Switches() {
  // Outlives every static destructor.
  static auto *switches = new core::FaultSwitches(InjectableFunctions(), &RealSleep);
  return *switches;
}

}  // namespace

bool IsInjectableFunction(const char *function) { return Switches().IsInjectable(function); }

const char *InjectableFunction(int index) { return Switches().Function(index); }

bool ArmFailures(const char *function, int count) { return Switches().ArmFailures(function, count); }

bool ArmNthFailure(const char *function, int nth) { return Switches().ArmNthFailure(function, nth); }

bool ArmDelays(const char *function, int count, unsigned milliseconds) {
  return Switches().ArmDelays(function, count, milliseconds);
}

bool ShouldFail(const char *function) { return Switches().ShouldFail(function); }

void ClearFailures() { Switches().Clear(); }

}  // namespace winsim

namespace winsim::core {

bool CallFails(const char *function) { return ShouldFail(function); }

FaultControl *ControlledFaults() { return &Switches(); }

}  // namespace winsim::core
