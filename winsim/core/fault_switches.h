// Failure and delay injection: for each function of a fixed list, a count of
// failures to come (after a number of calls that still succeed), a count of
// delays, and the calls made. The function asks ShouldFail at its start,
// which counts the call, first waits out an armed delay and, when it answers
// true, the function fails exactly as the real call does.
//
// Calls never allocate (the allocation-failure tests replace operator new
// under them): the switches are made once, with the list.
#pragma once

#include <memory>
#include <vector>

#include "platform/locks.h"
#include "winsim/core/world_control.h"

namespace winsim::core {

// The calls of the HID and SetupAPI libraries that the core simulates
// (hid_calls.cpp, setupapi_calls.cpp) and that can be made to fail.
inline constexpr const char *kSimulatedDeviceCalls[] = {
    "HidD_GetAttributes",
    "HidD_GetPreparsedData",
    "HidP_GetCaps",
    "HidD_GetFeature",
    "HidD_SetFeature",
    "SetupDiGetClassDevsA",
    "SetupDiEnumDeviceInterfaces",
    "SetupDiGetDeviceInterfaceDetailA",
};

class FaultSwitches final : public FaultControl {
 public:
  // How a delayed call waits: the platform's own sleep, outside every lock.
  using Pause = void (*)(unsigned milliseconds);

  // The names live as long as the switches.
  FaultSwitches(std::vector<const char *> names, Pause pause);
  FaultSwitches(const FaultSwitches &) = delete;
  FaultSwitches &operator=(const FaultSwitches &) = delete;

  // True when the named function is one of the list.
  bool IsInjectable(const char *function) const { return IndexOf(function) >= 0; }
  // The index-th function of the list (from 0), or nullptr past the last.
  const char *Function(int index) const;

  // FaultControl: false for a name not in the list.
  bool ArmFailures(const char *function, int count) override;
  bool ArmDelays(const char *function, int count, unsigned milliseconds) override;
  // Arms one failure of the function's `nth` call from now (1 is the next
  // call; 0 or less clears), in place of what was armed for it.
  bool ArmNthFailure(const char *function, int nth);

  // Counts the call, waits out one armed delay of the function, then
  // consumes one armed failure; true when the call must fail.
  bool ShouldFail(const char *function);

  // The function's calls since the last Clear, or -1 for a name not in the list.
  long CallCount(const char *function) override;

  // Clears every armed failure and delay and every call count.
  void Clear();

 private:
  struct Armed {
    int passes = 0;    // calls that still succeed before the failures
    int failures = 0;  // calls that fail after them
    int delays = 0;
    unsigned delayMs = 0;
    long calls = 0;
  };

  int IndexOf(const char *function) const;
  // Changes what is armed for a function of the list under the lock; false
  // for a name not in the list.
  template <class Change>
  bool Rearm(const char *function, Change change);

  const std::vector<const char *> names_;
  const int count_;
  const Pause pause_;
  torva::Mutex lock_;
  const std::unique_ptr<Armed[]> armed_;  // indexed like names_
};

}  // namespace winsim::core
