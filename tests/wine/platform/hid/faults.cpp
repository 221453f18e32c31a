#include "hid/faults.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/locks.h"
#include "platform/win32.h"

namespace torva::wine {
namespace {

// Every call of hid.dll and setupapi.dll that consults ShouldFail.
const char *const kInjectable[] = {
    "HidD_GetAttributes",
    "HidD_GetPreparsedData",
    "HidP_GetCaps",
    "HidD_GetFeature",
    "HidD_SetFeature",
    "SetupDiGetClassDevsA",
    "SetupDiEnumDeviceInterfaces",
    "SetupDiGetDeviceInterfaceDetailA",
};

bool IsInjectable(const char *function) {
  if (function == nullptr) return false;
  for (const char *name : kInjectable) {
    if (std::strcmp(name, function) == 0) return true;
  }
  return false;
}

struct Delay {
  int count = 0;
  unsigned milliseconds = 0;
};

struct Faults {
  torva::Mutex lock;
  std::map<std::string, int> armed;
  std::map<std::string, Delay> delays;
};

// Made and destroyed with the DLL (the loader runs both under its lock), so
// that no first use needs a guard.
Faults theFaults;

Faults &State() { return theFaults; }

// The delay the call must wait before it runs, consuming one armed delay.
unsigned TakeDelay(Faults &faults, const char *function) {
  auto found = faults.delays.find(function);
  if (found == faults.delays.end()) return 0;
  const unsigned milliseconds = found->second.milliseconds;
  if (--found->second.count == 0) faults.delays.erase(found);
  return milliseconds;
}

}  // namespace

bool ArmFailures(const char *function, int count) {
  if (!IsInjectable(function)) return false;
  Faults &faults = State();
  std::lock_guard<torva::Mutex> guard(faults.lock);
  if (count <= 0) {
    faults.armed.erase(function);
  } else {
    faults.armed[function] = count;
  }
  return true;
}

bool ArmDelays(const char *function, int count, unsigned milliseconds) {
  if (!IsInjectable(function)) return false;
  Faults &faults = State();
  std::lock_guard<torva::Mutex> guard(faults.lock);
  if (count <= 0) {
    faults.delays.erase(function);
  } else {
    faults.delays[function] = Delay{count, milliseconds};
  }
  return true;
}

bool ShouldFail(const char *function) {
  Faults &faults = State();
  std::unique_lock<torva::Mutex> guard(faults.lock);
  if (const unsigned delayMs = TakeDelay(faults, function)) {
    guard.unlock();  // other threads' calls go on meanwhile
    Sleep(delayMs);
    guard.lock();
  }
  auto found = faults.armed.find(function);
  if (found == faults.armed.end()) return false;
  if (--found->second == 0) faults.armed.erase(found);
  return true;
}

void ClearFailures() {
  Faults &faults = State();
  std::lock_guard<torva::Mutex> guard(faults.lock);
  faults.armed.clear();
  faults.delays.clear();
}

}  // namespace torva::wine
