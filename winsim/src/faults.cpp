#include "faults.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace winsim {
namespace {

// Every platform function that consults ShouldFail.
const char *const kInjectable[] = {
    "CreateEventA",        "CreateSemaphoreA",        "CreateMutexA",
    "CreateThread",        "SetEvent",                "ResetEvent",
    "ReleaseMutex",        "WaitForSingleObject",     "WaitForMultipleObjects",
    "HeapCreate",          "HeapAlloc",               "LoadLibraryA",
    "LoadLibraryExA",      "RegOpenKeyExA",           "RegQueryValueExA",
    "CreateFileA",         "HidD_GetAttributes",      "HidD_GetPreparsedData",
    "HidP_GetCaps",        "HidD_GetFeature",         "HidD_SetFeature",
    "SetupDiGetClassDevsA", "SetupDiEnumDeviceInterfaces", "SetupDiGetDeviceInterfaceDetailA",
    "CreateWindowExA",     "SetWindowLongA",          "RegisterDeviceNotificationA",
    "SetWindowsHookExA",   "UnhookWindowsHookEx",
};

struct Faults {
  std::mutex lock;
  std::map<std::string, int> armed;
};

Faults &State() {
  static Faults *faults = new Faults;
  return *faults;
}

}  // namespace

bool IsInjectableFunction(const char *function) {
  if (function == nullptr) return false;
  for (const char *name : kInjectable) {
    if (std::strcmp(name, function) == 0) return true;
  }
  return false;
}

bool ArmFailures(const char *function, int count) {
  if (!IsInjectableFunction(function)) return false;
  Faults &faults = State();
  std::lock_guard<std::mutex> guard(faults.lock);
  if (count <= 0) {
    faults.armed.erase(function);
  } else {
    faults.armed[function] = count;
  }
  return true;
}

bool ShouldFail(const char *function) {
  Faults &faults = State();
  std::lock_guard<std::mutex> guard(faults.lock);
  if (faults.armed.empty()) return false;
  auto found = faults.armed.find(function);
  if (found == faults.armed.end()) return false;
  if (--found->second == 0) faults.armed.erase(found);
  return true;
}

void ClearFailures() {
  Faults &faults = State();
  std::lock_guard<std::mutex> guard(faults.lock);
  faults.armed.clear();
}

}  // namespace winsim
